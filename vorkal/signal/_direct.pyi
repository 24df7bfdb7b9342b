from vorkal._core._engine import ufunc

# out[..., k] = sum_r sum_j a[..., r, k + j] * v[..., r, j]; "(p,w),(p,m)->(b)".
correlate_blocks: ufunc
