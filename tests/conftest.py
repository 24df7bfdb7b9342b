"""Shared fixtures for the Python test suite."""
