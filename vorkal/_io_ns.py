"""The main namespace's file functions (save, load, loadtxt, savetxt,
fromfile, tofile), shared with vorkal.io; beyond the array API standard."""

from vorkal.io import fromfile, load, loadtxt, save, savetxt, tofile

__all__ = ["fromfile", "load", "loadtxt", "save", "savetxt", "tofile"]
