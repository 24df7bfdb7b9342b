# Entry points; each does the whole set-up on a fresh machine first.
#   make demo    - build and run the main job
#   make test    - build and run every test (C++ and Python)
#   make fuzz    - run every fuzz target FUZZ_SECONDS seconds (default 60)
#   make develop - install vorkal in editable mode (rebuilt on import) from now on;
#                  `make setup VORKAL_EDITABLE=0` goes back to a regular install
#   make randomness - dieharder's whole battery on each vorkal.random generator
#                 (RANDOMNESS_TESTS="0 1 ..." runs only those tests)
#   make conformance - run the array API standard's conformance suite (its defaults;
#                 CONFORMANCE_ARGS adds pytest options, e.g. --max-examples 20 -x)
VENV      ?= .venv
# The default build directory is written once, in tools/default_build_dir.
BUILD_DIR ?= $(shell cat tools/default_build_dir)
FUZZ_SECONDS ?= 60

.PHONY: demo test setup develop bench fuzz conformance randomness format format-check clean

setup:
	@tools/setup.sh $(VENV) $(BUILD_DIR)

develop:
	@VORKAL_EDITABLE=1 tools/setup.sh $(VENV) $(BUILD_DIR)

demo: setup
	$(VENV)/bin/python -P -m vorkal.demo --plot $(BUILD_DIR)/demo-spectrum.svg

test: setup
	$(VENV)/bin/meson test -C $(BUILD_DIR) --print-errorlogs
	VORKAL_BUILD_DIR=$(BUILD_DIR) $(VENV)/bin/pytest

# The installed vorkal, not the source folder (-P); the bench package from the root, after it.
bench: setup
	VORKAL_BUILD_DIR=$(BUILD_DIR) $(VENV)/bin/python -P -c \
		'import runpy, sys; sys.path.append("."); runpy.run_module("bench", run_name="__main__")'

fuzz: setup
	@$(VENV)/bin/python -c "import atheris" 2>/dev/null || \
		$(VENV)/bin/python -m pip install -q -r tests/fuzz/requirements.txt
	VORKAL_BUILD_DIR=$(BUILD_DIR) $(VENV)/bin/python tests/fuzz/run.py --seconds $(FUZZ_SECONDS)

conformance: setup
	tools/conformance.sh $(VENV) $(BUILD_DIR) $(CONFORMANCE_ARGS)

# Needs Debian's dieharder (apt-get install -y dieharder).
randomness: setup
	tools/randomness.sh $(VENV) $(BUILD_DIR) $(RANDOMNESS_TESTS)

# Lays out every tracked C++ source by .clang-format (needs clang-format).
format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' ':!third_party')

# Fails on any tracked C++ source that `make format` would change.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' ':!third_party')

clean:
	rm -rf build .venv .venv-asan
