"""A pure-Python model of reductions over axes: the oracle of the tests here
and of the fuzz targets."""

import itertools


def flat_items(nested, shape):
    """{index tuple: value} of a nested list of the given shape."""
    out = {}
    for idx in itertools.product(*(range(n) for n in shape)):
        v = nested
        for i in idx:
            v = v[i]
        out[idx] = v
    return out


def normalize_axes(axis, ndim):
    if axis is None:
        return tuple(range(ndim))
    axes = (axis,) if isinstance(axis, int) else tuple(axis)
    return tuple(sorted(a % ndim for a in axes))


def reduce_model(nested, shape, axis, keepdims, fold):
    """fold(list of the reduced values in C order) per result element, as a
    nested list (a bare value for a 0-d result)."""
    ndim = len(shape)
    axes = normalize_axes(axis, ndim)
    items = flat_items(nested, shape)
    kept = [d for d in range(ndim) if d not in axes]
    out_shape = [1 if d in axes else shape[d] for d in range(ndim)] if keepdims else [
        shape[d] for d in kept
    ]

    def value_at(kept_idx):
        vals = []
        for red in itertools.product(*(range(shape[d]) for d in axes)):
            full = [0] * ndim
            for d, i in zip(kept, kept_idx):
                full[d] = i
            for d, i in zip(axes, red):
                full[d] = i
            vals.append(items[tuple(full)])
        return fold(vals)

    results = {k: value_at(k) for k in itertools.product(*(range(shape[d]) for d in kept))}

    def build(prefix, dims_left):
        if not dims_left:
            kept_idx = tuple(prefix[d] for d in range(len(prefix)) if not keepdims or d not in axes)
            return results[kept_idx]
        return [build(prefix + [i], dims_left[1:]) for i in range(dims_left[0])]

    return build([], out_shape)
