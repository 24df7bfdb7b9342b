# The native half of vorkal.random (generalised ufuncs; see random/loops.h).
from vorkal import ufunc

build: str
philox: ufunc
fill_random: ufunc
fill_normal: ufunc
fill_exponential: ufunc
fill_gamma: ufunc
fill_poisson: ufunc
fill_binomial: ufunc
fill_integers: ufunc
fisher_yates: ufunc
