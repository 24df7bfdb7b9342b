import vorkal


def test_package_imports():
    assert vorkal.__version__
