from vorkal import ndarray

def interp(
    x: ndarray, xp: ndarray, fp: ndarray, out: ndarray, left: complex, right: complex, /
) -> None: ...
