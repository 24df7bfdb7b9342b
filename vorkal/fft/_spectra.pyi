"""FFT ufuncs over the last core axis: (row, factor) -> row.

Each ufunc has a double, a float and a long double loop.  The factor is the
only scaling applied.  The output length is taken from ``out=``.
"""
from vorkal import ufunc

fft: ufunc
"""Complex forward transform, ``(n),()->(m)``: the input is truncated or zero-padded to m."""
ifft: ufunc
"""Complex backward transform, ``(m),()->(n)``: the input is truncated or zero-padded to n."""
rfft_n_even: ufunc
"""Real forward transform of 2*m - 2 points, ``(n),()->(m)``."""
rfft_n_odd: ufunc
"""Real forward transform of 2*m - 1 points, ``(n),()->(m)``."""
irfft: ufunc
"""Real backward transform of n points from the first n // 2 + 1 terms, ``(m),()->(n)``."""
