from vorkal.io import fromfile as fromfile
from vorkal.io import load as load
from vorkal.io import loadtxt as loadtxt
from vorkal.io import save as save
from vorkal.io import savetxt as savetxt
from vorkal.io import tofile as tofile

__all__ = ["fromfile", "load", "loadtxt", "save", "savetxt", "tofile"]
