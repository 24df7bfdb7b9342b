"""The error class of vorkal.linalg, raised by the stacked module
(``_stacked.run``) for a matrix that fails and by nothing else."""


class LinAlgError(ValueError):
    """A linear-algebra computation failed (for example, an iteration did
    not converge).  Bad shapes and types raise ValueError and TypeError."""
