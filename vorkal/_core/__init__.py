"""The array core and its probe modules."""
