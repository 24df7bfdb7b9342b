# Two entry points; each does the whole set-up on a fresh machine first.
#   make demo   - build and run the main job
#   make test   - build and run every test (C++ and Python)
VENV      ?= .venv
BUILD_DIR ?= build/cp313

.PHONY: demo test setup bench clean

setup:
	@tools/setup.sh $(VENV) $(BUILD_DIR)

demo: setup
	$(VENV)/bin/python -m vorkal.demo

test: setup
	$(VENV)/bin/meson test -C $(BUILD_DIR) --print-errorlogs
	VORKAL_BUILD_DIR=$(BUILD_DIR) $(VENV)/bin/pytest

bench: setup
	VORKAL_BUILD_DIR=$(BUILD_DIR) $(VENV)/bin/python -m bench

clean:
	rm -rf build .venv .venv-asan
