from vorkal._core._engine import ufunc

# out[..., k] = sum_r sum_j a[..., r, k + j] * v[..., r, j]; "(p,w),(p,m)->(b)".
correlate_blocks: ufunc
# out = rfft(x * w) at 2m - 2 (even) or 2m - 1 (odd) points; "(n),(n)->(m)".
windowed_rfft_even: ufunc
windowed_rfft_odd: ufunc
