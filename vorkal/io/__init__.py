"""vorkal.io: arrays to files and back.

- :func:`save` / :func:`load`: vorkal's own ``.vkl`` format (one array or
  many by name; memory maps; written atomically), laid down in
  ``docs/format.md`` so other programs can read it;
- :func:`load_safetensors` / :func:`save_safetensors`: the safetensors format
  of model weights (mapped, no copy);
- :func:`loadtxt` / :func:`savetxt`: tables of numbers as text;
- :func:`fromfile` / :func:`tofile`: raw bytes.

``save``, ``load``, ``loadtxt``, ``savetxt``, ``fromfile`` and ``tofile`` are
in the main namespace too.  Loading never runs code from a file.
"""

from ._raw import fromfile, tofile
from ._safetensors import SafetensorsFile, load_safetensors, save_safetensors
from ._text_files import loadtxt, savetxt
from ._vkl import Archive, load, save

__all__ = [
    "Archive",
    "SafetensorsFile",
    "fromfile",
    "load",
    "load_safetensors",
    "loadtxt",
    "save",
    "save_safetensors",
    "savetxt",
    "tofile",
]
