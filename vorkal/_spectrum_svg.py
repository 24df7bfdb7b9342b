"""A standalone SVG picture of a signal and its magnitude spectrum.

Written with the standard library only: the usual plotting packages would
pull another array library into the process.  Every element the picture
needs is drawn here (axes, ticks, two polylines, the marked peaks), and the
marked peaks carry their frequency in a ``data-frequency`` attribute so that
a program can read them back.
"""

from xml.sax.saxutils import escape

WIDTH = 900
PANEL_HEIGHT = 260
MARGIN_LEFT = 70
MARGIN_RIGHT = 20
MARGIN_TOP = 40
GAP = 70
TICKS = 5
# A polyline with more points than pixels only makes the file larger.
MAX_POINTS = 2 * WIDTH


def _decimate(values):
    """At most MAX_POINTS (index, value) pairs; each kept point is the
    largest magnitude of its stretch, so narrow peaks survive."""
    n = len(values)
    if n <= MAX_POINTS:
        return list(enumerate(values))
    step = n / MAX_POINTS
    points = []
    for i in range(MAX_POINTS):
        lo, hi = int(i * step), max(int((i + 1) * step), int(i * step) + 1)
        j = max(range(lo, min(hi, n)), key=lambda k: abs(values[k]))
        points.append((j, values[j]))
    return points


def _nice(value):
    return f"{value:.3g}"


class _Panel:
    """Maps data coordinates to one panel's pixels."""

    def __init__(self, top, x_range, y_range):
        self.top = top
        self.x0, self.x1 = x_range
        self.y0, self.y1 = y_range
        if self.x1 == self.x0:
            self.x1 = self.x0 + 1.0
        if self.y1 == self.y0:
            self.y1 = self.y0 + 1.0
        self.width = WIDTH - MARGIN_LEFT - MARGIN_RIGHT

    def px(self, x):
        return MARGIN_LEFT + (x - self.x0) / (self.x1 - self.x0) * self.width

    def py(self, y):
        return self.top + PANEL_HEIGHT - (y - self.y0) / (self.y1 - self.y0) * PANEL_HEIGHT

    def frame(self, title, x_label, y_label):
        out = [
            f'<rect x="{MARGIN_LEFT}" y="{self.top}" width="{self.width}" '
            f'height="{PANEL_HEIGHT}" fill="none" stroke="#444"/>',
            f'<text x="{MARGIN_LEFT}" y="{self.top - 10}" font-size="15" '
            f'font-weight="bold">{escape(title)}</text>',
            f'<text x="{MARGIN_LEFT + self.width / 2:.1f}" '
            f'y="{self.top + PANEL_HEIGHT + 38}" font-size="12" '
            f'text-anchor="middle">{escape(x_label)}</text>',
            f'<text x="16" y="{self.top + PANEL_HEIGHT / 2:.1f}" font-size="12" '
            f'text-anchor="middle" transform="rotate(-90 16 '
            f'{self.top + PANEL_HEIGHT / 2:.1f})">{escape(y_label)}</text>',
        ]
        for i in range(TICKS + 1):
            x = self.x0 + (self.x1 - self.x0) * i / TICKS
            y = self.y0 + (self.y1 - self.y0) * i / TICKS
            px, py = self.px(x), self.py(y)
            bottom = self.top + PANEL_HEIGHT
            out.append(f'<line x1="{px:.1f}" y1="{bottom}" x2="{px:.1f}" '
                       f'y2="{bottom + 5}" stroke="#444"/>')
            out.append(f'<text x="{px:.1f}" y="{bottom + 18}" font-size="11" '
                       f'text-anchor="middle">{_nice(x)}</text>')
            out.append(f'<line x1="{MARGIN_LEFT - 5}" y1="{py:.1f}" '
                       f'x2="{MARGIN_LEFT}" y2="{py:.1f}" stroke="#444"/>')
            out.append(f'<text x="{MARGIN_LEFT - 8}" y="{py + 4:.1f}" font-size="11" '
                       f'text-anchor="end">{_nice(y)}</text>')
        return out

    def polyline(self, points, colour, css_class):
        coords = " ".join(f"{self.px(x):.1f},{self.py(y):.1f}" for x, y in points)
        return (f'<polyline class="{css_class}" fill="none" stroke="{colour}" '
                f'stroke-width="1" points="{coords}"/>')


def spectrum_svg(signal, sample_rate, freqs, mags, peaks, title):
    """The SVG document (a str) showing `signal` and its spectrum.

    Parameters
    ----------
    signal : sequence of float
        The time-domain samples.
    sample_rate : float
        Samples per second.
    freqs, mags : sequence of float
        Frequency (Hz) and magnitude of each spectral term.
    peaks : sequence of (float, float)
        (frequency, amplitude) of each detected tone, marked and labelled.
    title : str
        Heading of the picture.
    """
    height = MARGIN_TOP + 2 * PANEL_HEIGHT + GAP + 60
    duration = len(signal) / sample_rate
    lo, hi = min(signal, default=0.0), max(signal, default=0.0)
    top = _Panel(MARGIN_TOP + 20, (0.0, duration), (lo, hi))
    m_top = max(mags, default=0.0) * 1.15
    f_max = max(freqs, default=0.0)
    bottom = _Panel(MARGIN_TOP + 20 + PANEL_HEIGHT + GAP, (0.0, f_max), (0.0, m_top))
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
        f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif">',
        f'<rect width="{WIDTH}" height="{height}" fill="white"/>',
        f'<text x="{WIDTH / 2}" y="24" font-size="17" text-anchor="middle">'
        f'{escape(title)}</text>',
    ]
    parts += top.frame("Signal", "time (s)", "value")
    parts.append(top.polyline(
        [(j / sample_rate, v) for j, v in _decimate(list(signal))], "#1f5fa8", "signal"))
    parts += bottom.frame("Magnitude spectrum", "frequency (Hz)", "amplitude")
    parts.append(bottom.polyline(
        [(freqs[k], v) for k, v in _decimate(list(mags))], "#333", "spectrum"))
    for freq, amp in peaks:
        x, y = bottom.px(freq), bottom.py(min(amp, m_top))
        parts.append(
            f'<g class="peak" data-frequency="{freq:.6g}" data-amplitude="{amp:.6g}">'
            f'<circle cx="{x:.1f}" cy="{y:.1f}" r="5" fill="none" stroke="#c0392b" '
            f'stroke-width="2"/>'
            f'<text x="{x:.1f}" y="{y - 10:.1f}" font-size="12" fill="#c0392b" '
            f'text-anchor="middle">{freq:.1f} Hz</text></g>'
        )
    parts.append("</svg>")
    return "\n".join(parts) + "\n"
