#!/usr/bin/python3
"""Draws every skin picture of Tovalin.

    /usr/bin/python3 tools/skin/generate.py [--preview]

Writes assets/skin/**.png, assets/skin.qrc, assets/skin/MANIFEST.md, the
three list tiles assets/picture/bj1.bmp, bj2.bmp, bj3.bmp and the desktop
icon in its hicolor sizes under assets/icons/.  With --preview it
also writes contact sheets to tools/skin/preview/.  Output is deterministic:
every random choice comes from a seeded generator.

Theme: deep navy, gold frames and captions, teal glow for accents.
Needs Pillow and the fonts LXGW WenKai, Smiley Sans and WenQuanYi Micro Hei.
"""

import math
import os
import random
import subprocess
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
ASSETS = os.path.join(ROOT, 'assets')
PREVIEW = os.path.join(HERE, 'preview')
SEED = 20160503
SS = 4  # supersampling factor for shapes
# Pixels per unit of the picture being drawn: 1, or 2 for the @2x variants.
# Every coordinate, size and radius below is in units.
K = 1

# ---------------------------------------------------------------- palette

NAVY_DEEP = (5, 10, 22)
NAVY = (11, 21, 42)
NAVY_MID = (20, 36, 66)
NAVY_LIGHT = (36, 60, 98)
GOLD = (200, 170, 110)
GOLD_LIGHT = (240, 230, 210)
GOLD_PALE = (250, 242, 222)
GOLD_DARK = (120, 90, 40)
TEAL = (10, 200, 185)
TEAL_LIGHT = (150, 245, 235)
TEAL_DIM = (0, 110, 120)
INK = (16, 10, 4)

GOLD_METAL = [(0.0, (250, 236, 196)), (0.45, (208, 176, 110)),
              (0.55, (176, 140, 76)), (1.0, (112, 84, 40))]
GOLD_BRIGHT_METAL = [(0.0, (255, 248, 220)), (0.45, (240, 210, 140)),
                     (0.55, (212, 176, 104)), (1.0, (150, 116, 58))]
GOLD_DARK_METAL = [(0.0, (150, 122, 72)), (0.5, (112, 86, 44)),
                   (1.0, (70, 52, 24))]

# ---------------------------------------------------------------- fonts

FONT_FILES = {
    'brush': ('/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Bold.ttf',
              'LXGW WenKai:bold'),
    'display': ('/usr/share/fonts/truetype/smiley-sans/SmileySans-Oblique.ttf',
                'Smiley Sans'),
    'hei': ('/usr/share/fonts/truetype/wqy/wqy-microhei.ttc',
            'WenQuanYi Micro Hei'),
}
_fonts = {}


def font_path(kind):
    path, pattern = FONT_FILES[kind]
    if os.path.exists(path):
        return path
    found = subprocess.run(['fc-match', '-f', '%{file}', pattern],
                           capture_output=True, text=True).stdout.strip()
    if not found:
        sys.exit('font not found: ' + pattern)
    return found


def F(kind, px):
    key = (kind, px)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(font_path(kind), px)
    return _fonts[key]


# ---------------------------------------------------------------- basics

def new(mode, size, color=0):
    """A picture of size units."""
    return Image.new(mode, (int(size[0] * K), int(size[1] * K)), color)


def dims(img):
    """A picture's size in units."""
    return img.size[0] // K, img.size[1] // K


def at(*values):
    """Units to whole pixels, for paste and crop."""
    return tuple(int(round(v * K)) for v in values)


def grow(mask, r):
    """Widens a mask by r units."""
    return mask.filter(ImageFilter.MaxFilter(2 * r * K + 1))


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def mul(mask, k):
    """Scales a greyscale mask."""
    return mask.point(lambda v: min(255, int(v * k + 0.5)))


def gradient(size, stops, vertical=True):
    """RGB image graded along one axis; stops are (position 0..1, colour)."""
    w, h = size
    w, h = int(w * K), int(h * K)
    n = h if vertical else w
    row = []
    for i in range(n):
        p = (i + 0.5) / n
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p <= p1:
                t = 0 if p1 == p0 else max(0.0, min(1.0, (p - p0) / (p1 - p0)))
                row.append(mix(c0, c1, t))
                break
        else:
            row.append(stops[-1][1])
    strip = Image.new('RGB', (1, n) if vertical else (n, 1))
    strip.putdata(row)
    return strip.resize((w, h), Image.NEAREST)


def vgrad(size, top, bottom):
    return gradient(size, [(0, top), (1, bottom)])


def paint(img, src, mask):
    """Lays a colour or an RGB image over img through mask (in place)."""
    if not isinstance(src, Image.Image):
        src = Image.new('RGB', img.size, src)
    if img.mode == 'RGBA':
        layer = src.convert('RGB').convert('RGBA')
        layer.putalpha(mask)
        img.alpha_composite(layer)
    else:
        img.paste(src.convert('RGB'), (0, 0), mask)


def add_light(img, color, mask, strength=1.0):
    """Additive light through mask (in place); keeps alpha."""
    if strength != 1.0:
        mask = mul(mask, strength)
    lit = ImageChops.multiply(Image.new('RGB', img.size, color),
                              mask.convert('RGB'))
    if img.mode == 'RGBA':
        alpha = img.getchannel('A')
        rgb = ImageChops.add(img.convert('RGB'), lit)
        rgb.putalpha(alpha)
        img.paste(rgb)
    else:
        img.paste(ImageChops.add(img, lit))


def shift_mask(mask, dx, dy):
    out = Image.new('L', mask.size, 0)
    out.paste(mask, at(dx, dy))
    return out


def blur(mask, r):
    return mask.filter(ImageFilter.GaussianBlur(r * K))


def mask_and(a, b):
    return ImageChops.multiply(a, b)


def noise(rng, size):
    """One random byte per unit, so every scale draws the same numbers."""
    w, h = size
    n = Image.frombytes('L', size, rng.randbytes(w * h))
    return n if K == 1 else n.resize(at(w, h), Image.BILINEAR)


def grain(img, rng, amount=10, radius=0.6):
    """Fine grain; keeps a tile seamless because it has no structure."""
    n = noise(rng, dims(img))
    if radius:
        n = blur(n, radius)
    up = n.point(lambda v: max(0, v - 128) * amount // 64)
    down = n.point(lambda v: max(0, 128 - v) * amount // 64)
    rgb = img.convert('RGB')
    rgb = ImageChops.subtract(ImageChops.add(rgb, up.convert('RGB')),
                              down.convert('RGB'))
    if img.mode == 'RGBA':
        rgb.putalpha(img.getchannel('A'))
    img.paste(rgb)


# ---------------------------------------------------------------- shapes

def cut_poly(x0, y0, x1, y1, c):
    """Rectangle with its four corners cut at 45 degrees."""
    c = max(0.0, min(c, (x1 - x0) / 2, (y1 - y0) / 2))
    return [(x0 + c, y0), (x1 - c, y0), (x1, y0 + c), (x1, y1 - c),
            (x1 - c, y1), (x0 + c, y1), (x0, y1 - c), (x0, y0 + c)]


def shape_mask(size, draw_fn, ss=SS):
    """Greyscale mask drawn at ss times the size and reduced (anti-aliased).
    draw_fn(draw, k) draws with every coordinate multiplied by k."""
    w, h = size
    m = Image.new('L', (w * ss * K, h * ss * K), 0)
    draw_fn(ImageDraw.Draw(m), ss * K)
    return m.reduce(ss)


def poly_mask(size, polys):
    def fn(d, k):
        for p in polys:
            d.polygon([(x * k, y * k) for x, y in p], fill=255)
    return shape_mask(size, fn)


def band_mask(size, poly_at, a, b):
    """Ring between two insets of one outline."""
    return ImageChops.subtract(poly_mask(size, [poly_at(a)]),
                               poly_mask(size, [poly_at(b)]))


def rrect_mask(size, box, r):
    def fn(d, k):
        d.rounded_rectangle([v * k for v in box], radius=r * k, fill=255)
    return shape_mask(size, fn)


def rrect_band(size, box, r, width):
    x0, y0, x1, y1 = box
    inner = (x0 + width, y0 + width, x1 - width, y1 - width)
    return ImageChops.subtract(rrect_mask(size, box, r),
                               rrect_mask(size, inner, max(0, r - width)))


def ellipse_mask(size, box):
    def fn(d, k):
        d.ellipse([v * k for v in box], fill=255)
    return shape_mask(size, fn)


def diamond(cx, cy, rx, ry):
    return [(cx, cy - ry), (cx + rx, cy), (cx, cy + ry), (cx - rx, cy)]


def lines_mask(size, segments, width):
    """Anti-aliased strokes; segments are point lists."""
    def fn(d, k):
        for seg in segments:
            d.line([(x * k, y * k) for x, y in seg], fill=255,
                   width=max(1, int(round(width * k))), joint='curve')
    return shape_mask(size, fn)


# ---------------------------------------------------------------- text

def fit_font(text, kind, size, maxw, maxh, stroke):
    px = size
    while True:
        f = F(kind, px)
        l, t, r, b = f.getbbox(text, stroke_width=stroke)
        if (r - l <= maxw and b - t <= maxh) or px <= 8 * K:
            return f, (l, t, r, b)
        px -= 1


def caption(img, box, text, kind='brush', size=20, colors=(GOLD_PALE, GOLD),
            stroke=1, stroke_color=INK, shadow=0.75, glow=None, align='center',
            shift=(0, 0), underline=None):
    """Draws text with a vertical gradient fill, a dark outline and a soft
    shadow, centred on its ink inside box.  glow = (colour, radius, strength).
    Returns the ink box actually used."""
    x0, y0, x1, y1 = (v * K for v in box)
    size, stroke, shift = size * K, stroke * K, at(*shift)
    f, (l, t, r, b) = fit_font(text, kind, size, x1 - x0, y1 - y0, stroke)
    tw, th = r - l, b - t
    if align == 'center':
        ox = x0 + (x1 - x0 - tw) / 2 - l
    elif align == 'left':
        ox = x0 - l
    else:
        ox = x1 - tw - l
    oy = y0 + (y1 - y0 - th) / 2 - t
    ox = int(round(ox)) + shift[0]
    oy = int(round(oy)) + shift[1]
    fill_m = Image.new('L', img.size, 0)
    ImageDraw.Draw(fill_m).text((ox, oy), text, font=f, fill=255)
    if underline:
        ImageDraw.Draw(fill_m).line(
            [(ox + l, oy + b + K), (ox + r - K, oy + b + K)], fill=255, width=K)
    if stroke:
        stroke_m = fill_m.filter(ImageFilter.MaxFilter(2 * stroke + 1))
    else:
        stroke_m = fill_m
    if shadow:
        paint(img, (0, 0, 0), mul(blur(shift_mask(stroke_m, 1, 1), 1.0), shadow))
    if glow:
        gc, gr, gs = glow
        add_light(img, gc, blur(fill_m, gr), gs)
    if stroke:
        paint(img, stroke_color, stroke_m)
    H = img.size[1]
    top_p = max(0.0, (oy + t) / H)
    bot_p = min(1.0, (oy + b) / H)
    grad = gradient(dims(img), [(0, colors[0]), (top_p, colors[0]),
                                (bot_p, colors[1]), (1, colors[1])])
    paint(img, grad, fill_m)
    return tuple(v / K for v in (ox + l, oy + t, ox + r, oy + b))


def flourish(img, x0, x1, y, color=GOLD, fade_out=True, gem=True):
    """Thin gold rule fading away from the text, with a small diamond."""
    w, h = dims(img)
    seg = lines_mask((w, h), [[(x0, y), (x1, y)]], 1.0)
    g = gradient((w, h), [(0, (0, 0, 0)), (max(0.0, min(x0, x1) / w), (0, 0, 0)),
                          (max(0.0, min(x0, x1) / w), (255, 255, 255)),
                          (min(1.0, max(x0, x1) / w), (255, 255, 255)),
                          (min(1.0, max(x0, x1) / w), (0, 0, 0)), (1, (0, 0, 0))],
                 vertical=False).convert('L')
    if fade_out:
        lo, hi = min(x0, x1), max(x0, x1)
        near = x0
        fade = Image.new('L', (w * K, 1))
        fade.putdata([int(255 * max(0.0, 1 - abs(x / K - near) / max(1, hi - lo)))
                      if lo <= x / K <= hi else 0 for x in range(w * K)])
        g = ImageChops.multiply(g, fade.resize(at(w, h)))
    paint(img, color, ImageChops.multiply(seg, g))
    if gem:
        gx = x0 + (4 if x1 > x0 else -4)
        paint(img, color, poly_mask((w, h), [diamond(gx, y, 3.2, 3.2)]))


def title(img, cx, cy, text, size=28, half=90, kind='brush', teal=True):
    """Window or panel title: brush caption with rules on both sides."""
    box = caption(img, (cx - half, cy - size, cx + half, cy + size), text,
                  kind=kind, size=size, colors=(GOLD_PALE, (214, 178, 108)),
                  stroke=1, glow=(TEAL, 6, 0.35) if teal else None)
    l, t, r, b = box
    mid = (t + b) / 2
    flourish(img, l - 10, l - 10 - half * 0.9, mid)
    flourish(img, r + 10, r + 10 + half * 0.9, mid)
    return box


# ---------------------------------------------------------------- panels

def corner_accents(img, poly_at, w, h, cut, length=22, inset=0.5, color=None):
    """Bright gold bars along the edges next to each cut corner."""
    p = poly_at(inset)
    (ax, ay), (bx, by) = p[0], p[1]
    segs = []
    L = min(length, (w - 2 * cut) / 3)
    th = 2.6
    x0, y0 = ax, ay
    # top-left, top-right, bottom-left, bottom-right along horizontal edges
    top = y0
    bottom = p[4][1]
    left = p[7][0]
    right = p[2][0]
    polys = [
        [(ax, top), (ax + L, top), (ax + L - th, top + th), (ax, top + th)],
        [(bx, top), (bx - L, top), (bx - L + th, top + th), (bx, top + th)],
        [(ax, bottom), (ax + L, bottom), (ax + L - th, bottom - th), (ax, bottom - th)],
        [(bx, bottom), (bx - L, bottom), (bx - L + th, bottom - th), (bx, bottom - th)],
    ]
    Lv = min(length, (h - 2 * cut) / 3)
    ly0, ly1 = p[7][1], p[6][1]
    polys += [
        [(left, ly0), (left, ly0 + Lv), (left + th, ly0 + Lv - th), (left + th, ly0)],
        [(left, ly1), (left, ly1 - Lv), (left + th, ly1 - Lv + th), (left + th, ly1)],
        [(right, ly0), (right, ly0 + Lv), (right - th, ly0 + Lv - th), (right - th, ly0)],
        [(right, ly1), (right, ly1 - Lv), (right - th, ly1 - Lv + th), (right - th, ly1)],
    ]
    m = poly_mask(dims(img), polys)
    paint(img, color or gradient(dims(img), GOLD_BRIGHT_METAL), m)
    # small diamonds inside the cut corners
    d = cut * 0.5 + 4
    gems = [diamond(d + inset, d + inset, 2.6, 2.6),
            diamond(w - d - inset, d + inset, 2.6, 2.6),
            diamond(d + inset, h - d - inset, 2.6, 2.6),
            diamond(w - d - inset, h - d - inset, 2.6, 2.6)]
    paint(img, GOLD, poly_mask(dims(img), gems))


def top_gem(img, cx, y, rx=9, ry=6, strength=1.0):
    """A teal gem set in gold on an edge."""
    size = dims(img)
    outer = poly_mask(size, [diamond(cx, y, rx + 2.5, ry + 2.5)])
    inner = poly_mask(size, [diamond(cx, y, rx, ry)])
    add_light(img, TEAL, blur(inner, 5), 0.9 * strength)
    paint(img, gradient(size, GOLD_METAL), outer)
    paint(img, gradient(size, [(0, TEAL_LIGHT), ((y - ry) / size[1], TEAL_LIGHT),
                               ((y + ry) / size[1], (0, 90, 110)), (1, (0, 90, 110))]),
          inner)
    hl = poly_mask(size, [[(cx - rx * 0.45, y - ry * 0.2), (cx, y - ry * 0.75),
                           (cx + rx * 0.1, y - ry * 0.45)]])
    paint(img, (230, 255, 252), mul(hl, 0.8))


def hatch(img, rng, spacing=7, strength=0.05, color=GOLD):
    """Faint diagonal lattice used as panel texture."""
    w, h = dims(img)
    m = new('L', (w, h), 0)
    d = ImageDraw.Draw(m)
    for x in range(-h, w + h, spacing):
        d.line([at(x, 0), at(x + h, h)], fill=255, width=K)
        d.line([at(x + h, 0), at(x, h)], fill=120, width=K)
    add_light(img, color, m, strength)


def make_panel(w, h, cut=12, alpha=232, rng=None, gem=True, accents=True,
               fill=((17, 32, 60), (7, 13, 28)), rim=GOLD_METAL):
    """Navy panel with a double gold frame.  Interior alpha < 255 lets an
    animated scene glimmer through; the frame itself is opaque."""
    rng = rng or random.Random(SEED)
    size = (w, h)

    def P(i):
        return cut_poly(i, i, w - i, h - i, max(2.0, cut - i * 0.41))

    body = gradient(size, [(0, fill[0]), (1, fill[1])])
    hatch(body, rng, strength=0.035)
    grain(body, rng, 5)
    glow_in = blur(band_mask(size, P, 6, 14), 10)
    add_light(body, (0, 50, 60), glow_in, 0.6)
    body = body.convert('RGBA')
    shape = poly_mask(size, [P(0)])
    rim_zone = ImageChops.subtract(shape, poly_mask(size, [P(6)]))
    body.putalpha(ImageChops.lighter(mul(shape, alpha / 255), rim_zone))
    img = body
    paint(img, (4, 8, 17), rim_zone)
    paint(img, gradient(size, rim), band_mask(size, P, 0.6, 2.8))
    paint(img, (150, 122, 74), mul(band_mask(size, P, 4.4, 5.4), 0.85))
    add_light(img, TEAL, band_mask(size, P, 6.4, 7.2), 0.22)
    if accents:
        corner_accents(img, P, w, h, cut)
    if gem:
        top_gem(img, w / 2, 2.0)
    return img


def inset_box(img, box, accent=TEAL, radius=3, fill=(5, 10, 21), glow=0.35):
    """Dark recessed field with a teal edge, for input areas."""
    size = dims(img)
    x0, y0, x1, y1 = box
    add_light(img, accent, blur(rrect_band(size, (x0 - 1, y0 - 1, x1 + 1, y1 + 1),
                                           radius + 1, 1.5), 3), glow)
    paint(img, fill, rrect_mask(size, box, radius))
    shadow = ImageChops.subtract(rrect_mask(size, box, radius),
                                 rrect_mask(size, (x0 + 1, y0 + 3, x1, y1), radius))
    paint(img, (0, 0, 0), mul(blur(shadow, 1.2), 0.8))
    paint(img, mix(accent, (0, 0, 0), 0.35), rrect_band(size, box, radius, 1.0))
    top = rrect_band(size, box, radius, 1.0)
    top = mask_and(top, gradient(size, [(0, (255,) * 3), (y0 / size[1], (255,) * 3),
                                        ((y0 + 4) / size[1], (0,) * 3), (1, (0,) * 3)]).convert('L'))
    add_light(img, accent, top, 0.5)


def gold_frame(img, box, width=1.0, color=None, radius=0):
    size = dims(img)
    m = rrect_band(size, box, radius, width) if radius else \
        band_mask(size, lambda i: cut_poly(box[0] + i, box[1] + i, box[2] - i,
                                            box[3] - i, 0), 0, width)
    paint(img, color or gradient(size, GOLD_METAL), m)


# ---------------------------------------------------------------- glyphs

def glyph_mask(size, kind, scale=1.0, shift=(0, 0)):
    """Icon glyphs, drawn as anti-aliased masks centred in size."""
    w, h = size
    cx, cy = w / 2 + shift[0], h / 2 + shift[1]
    s = min(w, h) * scale

    def fn(d, k):
        def P(x, y):
            return (x * k, y * k)

        def line(pts, width):
            d.line([P(x, y) for x, y in pts], fill=255,
                   width=max(1, int(round(width * k))), joint='curve')

        def poly(pts):
            d.polygon([P(x, y) for x, y in pts], fill=255)

        if kind == 'cross':
            r = s * 0.2
            line([(cx - r, cy - r), (cx + r, cy + r)], s * 0.11)
            line([(cx - r, cy + r), (cx + r, cy - r)], s * 0.11)
        elif kind == 'minus':
            r = s * 0.22
            line([(cx - r, cy + s * 0.04), (cx + r, cy + s * 0.04)], s * 0.11)
        elif kind in ('prev', 'next', 'first', 'last'):
            a = s * 0.2
            sign = -1 if kind in ('prev', 'first') else 1
            tip = cx + sign * a * 1.05 + (sign * -a * 0.25 if kind in ('first', 'last') else 0)
            base = tip - sign * a * 1.7
            poly([(tip, cy), (base, cy - a * 1.15), (base, cy + a * 1.15)])
            if kind in ('first', 'last'):
                bx = tip + sign * a * 0.35
                poly([(bx, cy - a * 1.15), (bx + sign * a * 0.38, cy - a * 1.15),
                      (bx + sign * a * 0.38, cy + a * 1.15), (bx, cy + a * 1.15)])
        elif kind == 'search':
            r = s * 0.2
            ox, oy = cx - s * 0.05, cy - s * 0.05
            d.ellipse([P(ox - r, oy - r), P(ox + r, oy + r)], outline=255,
                      width=max(1, int(round(s * 0.085 * k))))
            line([(ox + r * 0.72, oy + r * 0.72), (ox + r * 1.75, oy + r * 1.75)], s * 0.12)
        elif kind == 'tick':
            line([(cx - s * 0.3, cy + s * 0.0), (cx - s * 0.08, cy + s * 0.24),
                  (cx + s * 0.34, cy - s * 0.28)], s * 0.16)
        elif kind == 'film_off':
            # solid film strip: punched sprocket holes and a clear frame
            fw, fh = s * 0.7, s * 0.52
            x0, y0, x1, y1 = cx - fw / 2, cy - fh / 2, cx + fw / 2, cy + fh / 2
            d.rectangle([P(x0, y0), P(x1, y1)], fill=255)
            d.rectangle([P(x0 + fw * 0.16, y0 + fh * 0.27), P(x1 - fw * 0.16, y1 - fh * 0.27)], fill=0)
            for i in range(4):
                hx = x0 + fw * (0.14 + 0.24 * i)
                for hy in (y0 + fh * 0.13, y1 - fh * 0.13):
                    d.rectangle([P(hx - s * 0.028, hy - s * 0.028),
                                 P(hx + s * 0.028, hy + s * 0.028)], fill=0)
        elif kind == 'slash':
            r = s * 0.27
            line([(cx - r, cy + r), (cx + r, cy - r)], s * 0.1)
        elif kind == 'person':
            r = s * 0.16
            d.ellipse([P(cx - r, cy - s * 0.36), P(cx + r, cy - s * 0.36 + 2 * r)], fill=255)
            d.chord([P(cx - s * 0.32, cy - s * 0.02), P(cx + s * 0.32, cy + s * 0.62)],
                    180, 360, fill=255)
        elif kind == 'lock':
            bw, bh = s * 0.56, s * 0.4
            d.rounded_rectangle([P(cx - bw / 2, cy - s * 0.05), P(cx + bw / 2, cy - s * 0.05 + bh)],
                                radius=s * 0.06 * k, fill=255)
            r = s * 0.18
            d.arc([P(cx - r, cy - s * 0.4), P(cx + r, cy - s * 0.4 + 2 * r + s * 0.2)],
                  180, 360, fill=255, width=max(1, int(round(s * 0.08 * k))))
            line([(cx - r, cy - s * 0.2), (cx - r, cy - s * 0.05)], s * 0.08)
            line([(cx + r, cy - s * 0.2), (cx + r, cy - s * 0.05)], s * 0.08)
        elif kind == 'arrow_up':
            poly([(cx, cy - s * 0.36), (cx + s * 0.3, cy - s * 0.02), (cx + s * 0.11, cy - s * 0.02),
                  (cx + s * 0.11, cy + s * 0.34), (cx - s * 0.11, cy + s * 0.34),
                  (cx - s * 0.11, cy - s * 0.02), (cx - s * 0.3, cy - s * 0.02)])
    return shape_mask(size, fn)


def draw_glyph(img, mask, colors=((255, 244, 214), (196, 160, 92)), outline=INK,
               glow=None, outline_alpha=0.9):
    if outline:
        paint(img, outline, mul(grow(mask, 1), outline_alpha))
    if glow:
        add_light(img, glow[0], blur(mask, glow[1]), glow[2])
    paint(img, gradient(dims(img), [(0.15, colors[0]), (0.85, colors[1])]), mask)


def shield_poly(cx, top, w, h):
    """Heater shield with a notched top edge."""
    x0, x1 = cx - w / 2, cx + w / 2
    return [(x0, top + h * 0.08), (cx - w * 0.18, top + h * 0.08), (cx, top),
            (cx + w * 0.18, top + h * 0.08), (x1, top + h * 0.08), (x1, top + h * 0.5),
            (cx + w * 0.28, top + h * 0.84), (cx, top + h), (cx - w * 0.28, top + h * 0.84),
            (x0, top + h * 0.5)]


def shield_at(cx, top, w, h, inset):
    """Shield outline shrunk towards its centre by inset pixels."""
    ccx, ccy = cx, top + h * 0.5
    sx = (w / 2 - inset) / (w / 2)
    sy = (h / 2 - inset) / (h / 2)
    return [(ccx + (x - ccx) * sx, ccy + (y - ccy) * sy)
            for x, y in shield_poly(cx, top, w, h)]


def crest(img, cx, top, w, h, letter='T', gem=True):
    """Gold shield crest with a teal core and an engraved letter."""
    size = dims(img)
    outer = poly_mask(size, [shield_at(cx, top, w, h, 0)])
    add_light(img, TEAL, blur(outer, max(2, w / 6)), 0.35)
    paint(img, (0, 0, 0), mul(blur(shift_mask(outer, 1, 2), 1.5), 0.7))
    paint(img, gradient(size, [(top / size[1], (255, 240, 200)),
                               ((top + h) / size[1], (120, 86, 36))]), outer)
    ring = poly_mask(size, [shield_at(cx, top, w, h, max(1.5, w * 0.1))])
    paint(img, gradient(size, [(top / size[1], (26, 52, 90)),
                               ((top + h) / size[1], (6, 12, 26))]), ring)
    core = poly_mask(size, [shield_at(cx, top, w, h, max(2.5, w * 0.17))])
    add_light(img, TEAL, mul(blur(core, w * 0.15), 1.0), 0.35)
    if letter:
        caption(img, (int(cx - w * 0.4), int(top + h * 0.12), int(cx + w * 0.4),
                      int(top + h * 0.82)), letter, kind='display', size=int(h * 0.62),
                colors=(GOLD_PALE, (206, 166, 92)), stroke=1 if w > 24 else 0,
                shadow=0.6, glow=(TEAL, max(1, w / 10), 0.6))
    if gem:
        top_gem(img, cx, top + h * 0.06, rx=max(2, w * 0.09), ry=max(1.5, w * 0.06))


# ---------------------------------------------------------------- buttons

# Per-state looks: body fill (top, bottom), rim metal, caption (top, bottom),
# teal glow strength, content shift and whether the body looks sunk in.
STATES = {
    'normal': dict(fill=((30, 52, 90), (10, 19, 38)), rim=GOLD_METAL,
                   text=((252, 244, 220), (206, 172, 104)), glow=0.0, shift=0, sunk=False),
    'hover': dict(fill=((34, 76, 112), (11, 36, 58)), rim=GOLD_BRIGHT_METAL,
                  text=((255, 255, 246), (246, 222, 160)), glow=1.0, shift=0, sunk=False),
    'pressed': dict(fill=((5, 10, 22), (14, 26, 48)), rim=GOLD_DARK_METAL,
                    text=((222, 198, 150), (156, 124, 70)), glow=0.0, shift=1, sunk=True),
}
PRIMARY_FILL = {'normal': ((22, 92, 110), (6, 34, 52)),
                'hover': ((26, 130, 140), (6, 52, 70)),
                'pressed': ((3, 22, 34), (8, 48, 62))}
DIM_FILL = {'normal': ((16, 28, 50), (6, 12, 24)),
            'hover': ((20, 46, 70), (7, 22, 38)),
            'pressed': ((3, 7, 16), (9, 17, 32))}


def disabled_from(img):
    """Desaturated, dimmed copy of a normal picture."""
    g = ImageOps.grayscale(img.convert('RGB'))
    g = g.point(lambda v: int(v * 0.55 + 14))
    out = ImageOps.colorize(g, (8, 10, 14), (188, 190, 196)).convert('RGBA')
    if img.mode == 'RGBA':
        out.putalpha(mul(img.getchannel('A'), 0.9))
    return out


def plate(w, h, state, cut=6, inset=1.5, rim_w=2.0, fill=None, ornate=False, rng=None,
          bottom_gem=True):
    """Cut-corner plate: the body of most buttons."""
    st = STATES[state]
    size = (w, h)
    rng = rng or random.Random(SEED)

    def P(i):
        return cut_poly(inset + i, inset + i, w - inset - i, h - inset - i,
                        max(1.0, cut - i * 0.41))

    img = new('RGBA', size, (0, 0, 0, 0))
    shape = poly_mask(size, [P(0)])
    if st['glow']:
        halo = mul(blur(shape, 2.5), 0.9)
        layer = new('RGBA', size, TEAL + (0,))
        layer.putalpha(halo)
        img.alpha_composite(layer)
    fill = fill or st['fill']
    body = gradient(size, [(0, fill[0]), (1, fill[1])])
    if ornate:
        hatch(body, rng, spacing=6, strength=0.04)
    grain(body, rng, 3)
    if not st['sunk']:
        sheen = poly_mask(size, [[(0, 0), (w, 0), (w, h * 0.42), (0, h * 0.5)]])
        add_light(body, (120, 150, 190), mask_and(sheen, shape), 0.10)
    body = body.convert('RGBA')
    body.putalpha(shape)
    img.alpha_composite(body)
    if st['sunk']:
        inner = poly_mask(size, [P(rim_w)])
        edge = ImageChops.subtract(inner, shift_mask(inner, 2, 3))
        paint(img, (0, 0, 0), mul(blur(edge, 1.6), 1.0))
    if st['glow']:
        add_light(img, TEAL, mask_and(blur(band_mask(size, P, rim_w, rim_w + 1), 3), shape), 1.3)
        add_light(img, TEAL, mask_and(blur(poly_mask(size, [[(w * 0.2, h), (w * 0.8, h),
                                                             (w * 0.5, h * 0.55)]]), h * 0.25),
                                      shape), 0.5)
    paint(img, gradient(size, st['rim']), band_mask(size, P, 0, rim_w))
    if w > 30 and h > 22:
        hair = band_mask(size, P, rim_w + 1.2, rim_w + 2.0)
        paint(img, (180, 150, 96) if state != 'pressed' else (100, 80, 46), mul(hair, 0.5))
    if ornate:
        corner_accents(img, P, w, h, cut, length=16,
                       color=gradient(size, st['rim']))
        top_gem(img, w / 2, inset + 1.2, rx=7, ry=4.5,
                strength=1.4 if st['glow'] else (0.5 if st['sunk'] else 1.0))
        if bottom_gem:
            bottom = poly_mask(size, [diamond(w / 2, h - inset - 1.5, 5, 3.5)])
            paint(img, gradient(size, st['rim']), bottom)
    return img


def round_body(w, h, state):
    st = STATES[state]
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    box = (0.8, 0.8, w - 0.8, h - 0.8)
    disc = ellipse_mask(size, box)
    if st['glow']:
        layer = new('RGBA', size, TEAL + (0,))
        layer.putalpha(mul(blur(disc, 1.5), 0.8))
        img.alpha_composite(layer)
    body = gradient(size, [(0, st['fill'][0]), (1, st['fill'][1])]).convert('RGBA')
    body.putalpha(disc)
    img.alpha_composite(body)
    if st['sunk']:
        edge = ImageChops.subtract(disc, shift_mask(disc, 1, 2))
        paint(img, (0, 0, 0), blur(edge, 1.0))
    if st['glow']:
        ring_in = ImageChops.subtract(disc, ellipse_mask(size, (3, 3, w - 3, h - 3)))
        add_light(img, TEAL, blur(ring_in, 1.5), 1.2)
    rw = 1.6 if w > 20 else 1.2
    ring = ImageChops.subtract(disc, ellipse_mask(size, (0.8 + rw, 0.8 + rw,
                                                         w - 0.8 - rw, h - 0.8 - rw)))
    paint(img, gradient(size, st['rim']), ring)
    return img


def check_body(w, h, state):
    st = STATES[state]
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    box = (0.5, 0.5, w - 0.5, h - 0.5)
    if st['glow']:
        layer = new('RGBA', size, TEAL + (0,))
        layer.putalpha(mul(rrect_band(size, box, 2, 2.5), 0.8))
        img.alpha_composite(layer)
    inner = (2, 2, w - 2, h - 2)
    fill = {'normal': ((6, 12, 24), (14, 24, 44)), 'hover': ((8, 26, 40), (14, 44, 60)),
            'pressed': ((2, 4, 10), (6, 10, 20))}[state]
    paint(img, gradient(size, [(0, fill[0]), (1, fill[1])]), rrect_mask(size, inner, 2))
    rim = {'normal': GOLD_METAL, 'hover': [(0, TEAL_LIGHT), (1, TEAL)],
           'pressed': GOLD_DARK_METAL}[state]
    paint(img, gradient(size, rim), rrect_band(size, inner, 2, 1.3))
    if st['sunk']:
        edge = ImageChops.subtract(rrect_mask(size, inner, 2),
                                   shift_mask(rrect_mask(size, inner, 2), 1, 2))
        paint(img, (0, 0, 0), mul(edge, 0.8))
    return img


def emblem_body(w, h, state):
    """Shield emblem (77x84 detail-window close)."""
    st = STATES[state]
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    sw, sh, top = w * 0.8, h * 0.9, h * 0.04
    cx = w / 2
    outer = poly_mask(size, [shield_at(cx, top, sw, sh, 0)])
    if st['glow']:
        layer = new('RGBA', size, TEAL + (0,))
        layer.putalpha(mul(blur(outer, 4), 1.2))
        img.alpha_composite(layer)
    paint(img, (0, 0, 0), mul(blur(shift_mask(outer, 1, 2), 2), 0.7))
    paint(img, gradient(size, st['rim']), outer)
    inner = poly_mask(size, [shield_at(cx, top, sw, sh, 4.5)])
    paint(img, gradient(size, [(0, st['fill'][0]), (1, st['fill'][1])]), inner)
    grain(img, random.Random(SEED), 3)
    if st['sunk']:
        edge = ImageChops.subtract(inner, shift_mask(inner, 2, 3))
        paint(img, (0, 0, 0), blur(edge, 1.5))
    hair = band_mask(size, lambda i: shield_at(cx, top, sw, sh, 6.5 + i), 0, 0.9)
    paint(img, (170, 140, 88), mul(hair, 0.6))
    if st['glow']:
        add_light(img, TEAL, mask_and(blur(band_mask(size, lambda i: shield_at(cx, top, sw, sh, 4.5 + i), 0, 2), 4), inner), 1.2)
    top_gem(img, cx, top + sh * 0.08 + 1, rx=6, ry=4, strength=1.4 if st['glow'] else 0.8)
    return img


def tile_body(w, h, state, fill=None, display=None, bottom_gem=True):
    """Large ornate tile; display=(box, accent) adds a recessed screen."""
    img = plate(w, h, state, cut=12, inset=2.5, rim_w=2.6, fill=fill, ornate=True,
                bottom_gem=bottom_gem)
    if display:
        box, accent = display
        st = STATES[state]
        dbox = tuple(v + (1 if st['shift'] and i < 4 else 0) for i, v in enumerate(box))
        inset_box(img, dbox, accent=accent, radius=4,
                  fill=(3, 8, 17) if not st['sunk'] else (2, 4, 10),
                  glow=0.7 if st['glow'] else 0.3)
    return img


# A button: name, size, caption, style, options.
#   style plate   - cut-corner plate with a caption
#   primary       - plate with a teal body (main actions)
#   tile          - large ornate tile (main window action row)
#   checkin       - tile with a recessed screen for the check-in label text
#   round         - round icon button; glyph in opts
#   square        - small plate with a glyph (paging, search)
#   check         - 18x18 check box, ticked or not
#   emblem        - shield emblem with a glyph and a small caption
#   badge         - wordmark badge on the login top bar
BUTTONS = [
    # login window
    ('login', 195, 45, '登 录', 'primary', dict(size=23)),
    ('register', 198, 45, '注 册', 'plate', dict(size=23)),
    ('officialSite', 209, 68, '官方网站', 'badge', {}),
    ('close', 27, 27, None, 'round', dict(glyph='cross')),
    ('minimise', 27, 27, None, 'round', dict(glyph='minus')),
    ('closeSmall', 17, 17, None, 'round', dict(glyph='cross')),
    ('checkUnchecked', 18, 18, None, 'check', dict(ticked=False)),
    ('checkChecked', 18, 18, None, 'check', dict(ticked=True)),
    # main window
    ('publish', 175, 94, '我要发布', 'tile', dict(size=30)),
    ('modify', 175, 94, '我要修改', 'tile', dict(size=30)),
    ('publishBlank', 175, 94, None, 'tile', {}),
    ('recommend', 172, 93, '置推荐栏', 'tile', dict(size=30)),
    ('refresh', 172, 93, '全部刷新', 'tile', dict(size=30)),
    ('checkInAvailable', 172, 93, '每日签到', 'checkin', dict(mode='available')),
    ('checkInPressed', 172, 93, '签到中', 'checkin', dict(mode='pressed')),
    ('checkedIn', 172, 93, '今日已签', 'checkin', dict(mode='done')),
    ('firstPage', 38, 35, None, 'square', dict(glyph='first')),
    ('prevPage', 38, 35, None, 'square', dict(glyph='prev')),
    ('nextPage', 38, 35, None, 'square', dict(glyph='next')),
    ('lastPage', 38, 35, None, 'square', dict(glyph='last')),
    ('search', 38, 35, None, 'square', dict(glyph='search')),
    ('animToggle', 27, 27, None, 'round', dict(glyph='film_off')),
    # small windows
    ('confirm', 72, 32, '确 定', 'primary', dict(size=19)),
    ('registerConfirm', 80, 30, '注 册', 'primary', dict(size=19)),
    ('recoverConfirm', 80, 30, '提 交', 'primary', dict(size=19)),
    ('agree', 96, 48, '同意', 'primary', dict(size=22)),
    ('decline', 96, 48, '不同意', 'plate', dict(size=22)),
    ('publishSubmit', 131, 64, '发布', 'primary', dict(size=30, ornate=True)),
    ('modifySubmit', 131, 64, '修改', 'primary', dict(size=30, ornate=True)),
    ('sample1', 56, 24, '自定义1', 'plate', dict(size=12, kind='hei', cut=4, pad=6)),
    ('sample2', 56, 24, '自定义2', 'plate', dict(size=12, kind='hei', cut=4, pad=6)),
    ('sample3', 56, 24, '自定义3', 'plate', dict(size=12, kind='hei', cut=4, pad=6)),
    ('sample4', 56, 24, '自定义4', 'plate', dict(size=12, kind='hei', cut=4, pad=6)),
    ('sample5', 56, 24, '自定义5', 'plate', dict(size=12, kind='hei', cut=4, pad=6)),
    ('lookup', 131, 64, '查看战绩', 'plate', dict(size=25, ornate=True)),
    ('chatQq', 131, 64, '联系QQ', 'plate', dict(size=25, ornate=True)),
    ('detailClose', 77, 84, '关闭', 'emblem', dict(glyph='cross')),
]

BUTTON_USE = {
    'login': 'LoginWindow `loginButton` (923,494)',
    'register': 'LoginWindow `registerButton` (922,548)',
    'officialSite': 'LoginWindow `officialSiteButton` (33,0); drawn over the top bar, wordmark lines up with the logo',
    'close': 'LoginWindow `closeButton`, MainWindow `closeButton`, SearchWindow `closeSearchButton`, WebViewWindow `closeWebViewButton`',
    'minimise': 'MainWindow `minimiseButton`',
    'closeSmall': 'RegisterWindow `closeRegisterButton`, RecoverWindow `closeRecoverButton`, PublishWindow `publishCloseButton` (17x17)',
    'checkUnchecked': 'LoginWindow `rememberBox` / `agreementBox`, unchecked picture',
    'checkChecked': 'LoginWindow `rememberBox` / `agreementBox`, checked picture',
    'publish': 'MainWindow `publishButton`, publish pictures',
    'modify': 'MainWindow `publishButton`, modify pictures',
    'publishBlank': 'MainWindow `publishButton` before the first refresh',
    'recommend': 'MainWindow `recommendButton`',
    'refresh': 'MainWindow `refreshButton`',
    'checkInAvailable': 'MainWindow `checkInButton`, available picture (show the _normal file; the button is never enabled); `checkInLabel` text sits in the dark screen',
    'checkInPressed': 'MainWindow `checkInButton`, pressed picture (show _normal)',
    'checkedIn': 'MainWindow `checkInButton`, checked-in picture (show _normal)',
    'firstPage': 'MainWindow `firstPageButton`',
    'prevPage': 'MainWindow `prevPageButton`',
    'nextPage': 'MainWindow `nextPageButton`',
    'lastPage': 'MainWindow `lastPageButton`',
    'search': 'MainWindow `searchButton`, SearchWindow `runSearchButton`',
    'animToggle': 'MainWindow `animToggleButton`',
    'confirm': 'CloseSettingsWindow `confirmButton` (124,44)',
    'registerConfirm': 'RegisterWindow `registerButton` (224,432)',
    'recoverConfirm': 'RecoverWindow `recoverSubmitButton` (232,432)',
    'agree': 'AgreementWindow `agreeButton` (64,536)',
    'decline': 'AgreementWindow `declineButton` (378,536)',
    'publishSubmit': 'PublishWindow `submitButton`, publish pictures',
    'modifySubmit': 'PublishWindow `submitButton`, modify pictures',
    'sample1': 'PublishWindow `template1Button`', 'sample2': 'PublishWindow `template2Button`',
    'sample3': 'PublishWindow `template3Button`', 'sample4': 'PublishWindow `template4Button`',
    'sample5': 'PublishWindow `template5Button`',
    'lookup': 'DetailWindow `viewRecordButton` (304,96)',
    'chatQq': 'DetailWindow `contactQqButton` (304,174)',
    'detailClose': 'DetailWindow `detailCloseButton` (445,2), emblem picture',
}

STATE_NAMES = ('normal', 'hover', 'pressed', 'disabled')


def render_button(name, w, h, text, style, opts, state, ctx):
    """One state of one button (disabled is derived from normal)."""
    if state == 'disabled':
        return disabled_from(render_button(name, w, h, text, style, opts, 'normal', ctx))
    st = STATES[state]
    sh = (st['shift'], st['shift'])
    glow = (TEAL, 4, 0.55) if st['glow'] else None
    if style in ('plate', 'primary'):
        fill = PRIMARY_FILL[state] if style == 'primary' else None
        ornate = opts.get('ornate', False)
        img = plate(w, h, state, cut=opts.get('cut', 10 if ornate else 6), fill=fill,
                    ornate=ornate, inset=2.5 if ornate else 1.5, rim_w=2.4 if ornate else 2.0)
        pad = opts.get('pad', 8 if ornate else 4)
        caption(img, (pad, 3, w - pad, h - 3), text, kind=opts.get('kind', 'brush'),
                size=opts.get('size', 18), colors=st['text'], shift=sh, glow=glow,
                stroke=0 if opts.get('kind') == 'hei' else 1,
                shadow=0.9 if opts.get('kind') == 'hei' else 0.75)
        return img
    if style == 'tile':
        img = tile_body(w, h, state)
        if text:
            caption(img, (12, 12, w - 12, h - 12), text, size=opts.get('size', 30),
                    colors=st['text'], shift=sh, glow=glow or (TEAL, 6, 0.25), stroke=1)
        else:
            add_light(img, TEAL, blur(ellipse_mask((w, h), (w / 2 - 26, h / 2 - 14, w / 2 + 26, h / 2 + 14)), 10),
                      0.5 if st['glow'] else 0.25)
        return img
    if style == 'checkin':
        mode = opts['mode']
        fill = {'available': None, 'pressed': DIM_FILL[state],
                'done': ((24, 36, 52), (10, 16, 28)) if state != 'pressed' else None}[mode]
        accent = {'available': TEAL, 'pressed': (220, 170, 80), 'done': (150, 150, 140)}[mode]
        img = tile_body(w, h, state, fill=fill, display=((9, 17, w - 9, 67), accent), bottom_gem=False)
        colors = st['text'] if mode != 'done' else (
            ((214, 208, 190), (150, 140, 118)) if state != 'hover' else ((240, 236, 220), (190, 178, 150)))
        box = caption(img, (14, 69, w - 14, 86), text, size=15, colors=colors, shift=sh, stroke=1)
        if mode == 'done':
            tick = glyph_mask((w, h), 'tick', 0.13,
                              shift=(box[0] - 12 - w / 2, (box[1] + box[3]) / 2 - h / 2))
            draw_glyph(img, tick, glow=(TEAL, 2, 0.6))
            add_light(img, (120, 110, 80), blur(ellipse_mask((w, h), (30, 30, w - 30, 54)), 12), 0.2)
        elif mode == 'available':
            add_light(img, TEAL, blur(ellipse_mask((w, h), (30, 28, w - 30, 56)), 12),
                      0.5 if st['glow'] else 0.3)
        elif mode == 'pressed':
            add_light(img, (200, 140, 40), blur(ellipse_mask((w, h), (30, 30, w - 30, 54)), 12), 0.25)
        return img
    if style == 'round':
        img = round_body(w, h, state)
        g = glyph_mask((w, h), opts['glyph'], 1.0 if w > 20 else 1.05, shift=sh)
        if opts['glyph'] == 'film_off':
            g = glyph_mask((w, h), 'film_off', 1.05, shift=sh)
            slash = glyph_mask((w, h), 'slash', 1.0, shift=sh)
            g = ImageChops.subtract(g, grow(slash, 1))
            draw_glyph(img, g, colors=st['text'], outline=None, glow=glow)
            draw_glyph(img, slash, colors=((255, 150, 120), (210, 70, 50)) if state != 'pressed'
                       else ((200, 110, 90), (150, 50, 36)), outline=INK, glow=None)
        else:
            draw_glyph(img, g, colors=st['text'], outline=INK if w > 20 else None, glow=glow)
        return img
    if style == 'square':
        img = plate(w, h, state, cut=6, inset=1.5, rim_w=1.8)
        g = glyph_mask((w, h), opts['glyph'], 1.0, shift=sh)
        draw_glyph(img, g, colors=st['text'], glow=glow or (TEAL, 3, 0.25))
        return img
    if style == 'check':
        img = check_body(w, h, state)
        if opts['ticked']:
            g = glyph_mask((w, h), 'tick', 1.0, shift=(0.3 + sh[0], -0.3 + sh[1]))
            draw_glyph(img, g, colors=((255, 246, 210), (224, 184, 96)), outline=None,
                       glow=(TEAL, 2, 0.7) if st['glow'] else None)
        return img
    if style == 'emblem':
        img = emblem_body(w, h, state)
        # A cross the size of the round close buttons', inside the shield's rim.
        g = glyph_mask((w, h), opts['glyph'], 0.62, shift=(sh[0], -7 + sh[1]))
        draw_glyph(img, g, colors=st['text'], glow=glow or (TEAL, 3, 0.3))
        caption(img, (16, 52, w - 16, 68), text, size=14, colors=st['text'], shift=sh,
                stroke=1, shadow=0.6)
        return img
    if style == 'badge':
        img = ctx['topbar_crop'].copy().convert('RGBA')
        return badge(img, state)
    raise ValueError(style)


# The wordmark box is shared by the official-site badge and the logo, so the
# badge sits exactly on the logo's wordmark when drawn over it.
WORDMARK_BOX = (8, 5, 201, 44)   # in badge coordinates
LOGO_DX, LOGO_DY = 32, -2        # badge origin in logo coordinates


def wordmark(img, box, state='normal', dx=0, dy=0):
    st = STATES[state]
    x0, y0, x1, y1 = box
    colors = {'normal': ((255, 246, 214), (204, 164, 88)),
              'hover': ((255, 255, 240), (240, 206, 130)),
              'pressed': ((226, 200, 150), (150, 116, 60))}[state]
    glow = (TEAL, 8, 0.9 if st['glow'] else 0.4)
    caption(img, (x0 + dx, y0 + dy, x1 + dx, y1 + dy), 'Tovalin', kind='display',
            size=44, colors=colors, stroke=1, stroke_color=(26, 16, 6), shadow=0.9,
            glow=glow)


def badge(img, state):
    st = STATES[state]
    w, h = dims(img)
    s = st['shift']
    if st['glow']:
        add_light(img, TEAL, blur(ellipse_mask((w, h), (20, 6, w - 20, h - 4)), 14), 0.45)
    if st['sunk']:
        paint(img, (0, 0, 0), mul(blur(ellipse_mask((w, h), (10, 4, w - 10, h - 2)), 10), 0.45))
    wordmark(img, WORDMARK_BOX, state, s, s)
    box = caption(img, (40 + s, 46 + s, w - 40 + s, 64 + s), '官方网站', size=15,
                  colors=st['text'], stroke=1, glow=(TEAL, 3, 0.6) if st['glow'] else None)
    mid = (box[1] + box[3]) / 2
    flourish(img, box[0] - 6, box[0] - 34, mid, gem=True)
    flourish(img, box[2] + 6, box[2] + 34, mid, gem=True)
    return img


# ---------------------------------------------------------------- the scene

def ridge(rng, w, base, amp, rough=0.52):
    """Mountain skyline by midpoint displacement, as a list of points."""
    n = 128
    v = [0.0] * (n + 1)
    v[0], v[n] = rng.uniform(0.2, 0.8), rng.uniform(0.2, 0.8)
    step, scale = n, 1.0
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            v[i] = (v[i - half] + v[i + half]) / 2 + rng.uniform(-scale, scale)
        step, scale = half, scale * rough
    lo, hi = min(v), max(v)
    return [(i * w / n, base - amp * (x - lo) / (hi - lo)) for i, x in enumerate(v)]


def rune_mask(size, cx, cy, rx, ry, rot, ss=2):
    """Concentric rune rings in ground perspective."""
    w, h = size
    rng = random.Random(SEED + 7)
    ss *= K

    def E(r, a):
        return (cx + rx * r * math.cos(a)) * ss, (cy + ry * r * math.sin(a)) * ss

    m = Image.new('L', (w * ss, h * ss), 0)
    d = ImageDraw.Draw(m)
    for r, width in ((1.0, 2.6), (0.93, 1.2), (0.74, 1.6), (0.52, 1.2), (0.2, 1.2)):
        d.ellipse([(cx - rx * r) * ss, (cy - ry * r) * ss, (cx + rx * r) * ss, (cy + ry * r) * ss],
                  outline=255, width=max(1, int(width * ss)))
    for i in range(60):
        a = rot + i * 2 * math.pi / 60
        d.line([E(0.93, a), E(1.0 if i % 5 == 0 else 0.965, a)], fill=255, width=ss)
    # runes between the second and third ring
    for i in range(24):
        a = i * 2 * math.pi / 24 + 0.07
        kind = rng.randrange(5)
        c = E(0.835, a)
        u = 5 * ss
        if kind == 0:
            d.line([(c[0], c[1] - u), (c[0], c[1] + u)], fill=230, width=ss)
            d.line([(c[0], c[1] - u), (c[0] + u, c[1])], fill=230, width=ss)
        elif kind == 1:
            d.polygon([(c[0], c[1] - u), (c[0] + u * 0.8, c[1] + u * 0.6),
                       (c[0] - u * 0.8, c[1] + u * 0.6)], outline=230)
        elif kind == 2:
            d.line([(c[0] - u, c[1] - u * 0.6), (c[0], c[1] + u * 0.6), (c[0] + u, c[1] - u * 0.6)],
                   fill=230, width=ss)
        elif kind == 3:
            d.ellipse([c[0] - u * 0.6, c[1] - u * 0.6, c[0] + u * 0.6, c[1] + u * 0.6],
                      outline=230, width=ss)
            d.point(c, fill=255)
        else:
            d.line([(c[0] - u * 0.7, c[1]), (c[0] + u * 0.7, c[1])], fill=230, width=ss)
            d.line([(c[0], c[1] - u), (c[0], c[1] + u)], fill=230, width=ss)
    # two interlaced triangles
    for k in range(2):
        pts = [E(0.74, rot * 0.5 + k * math.pi / 3 + j * 2 * math.pi / 3 - math.pi / 2) for j in range(3)]
        d.polygon(pts, outline=200)
        d.line(pts + [pts[0]], fill=200, width=max(1, int(1.2 * ss)))
    return m.reduce(ss)


def arena_polys(cx, ground, s):
    """Stylised arena: stepped dais, colonnade, side towers and a spire."""
    P = []
    # steps
    for i, (hw, hh) in enumerate(((250, 0), (215, 16), (180, 30))):
        top = ground - hh * s - 16 * s
        P.append([(cx - hw * s, ground - hh * s), (cx + hw * s, ground - hh * s),
                  (cx + (hw - 10) * s, top), (cx - (hw - 10) * s, top)])
    base = ground - 46 * s
    # colonnade
    for dx, ph in ((-160, 112), (-128, 112), (-96, 112), (-64, 112), (64, 112), (96, 112),
                   (128, 112), (160, 112)):
        x = cx + dx * s
        P.append([(x - 7 * s, base), (x + 7 * s, base), (x + 7 * s, base - ph * s),
                  (x - 7 * s, base - ph * s)])
        P.append([(x - 11 * s, base - ph * s), (x + 11 * s, base - ph * s),
                  (x + 9 * s, base - (ph + 7) * s), (x - 9 * s, base - (ph + 7) * s)])
    # lintel and low roof over each colonnade
    for sign in (-1, 1):
        a, b = cx + sign * 174 * s, cx + sign * 50 * s
        P.append([(a, base - 119 * s), (b, base - 119 * s), (b, base - 129 * s), (a, base - 129 * s)])
        P.append([(a - sign * 4 * s, base - 129 * s), (b + sign * 4 * s, base - 129 * s),
                  ((a + b) / 2, base - 152 * s)])
    # side towers
    for sign in (-1, 1):
        x = cx + sign * 222 * s
        P.append([(x - 18 * s, ground), (x + 18 * s, ground), (x + 15 * s, ground - 170 * s),
                  (x + 22 * s, ground - 176 * s), (x, ground - 236 * s),
                  (x - 22 * s, ground - 176 * s), (x - 15 * s, ground - 170 * s)])
    # central spire
    P.append([(cx - 34 * s, base), (cx + 34 * s, base), (cx + 16 * s, base - 150 * s),
              (cx + 26 * s, base - 158 * s), (cx, base - 236 * s), (cx - 26 * s, base - 158 * s),
              (cx - 16 * s, base - 150 * s)])
    return P


def scene(w, h, frame, nframes, cx, horizon, s, n_particles, seed):
    """One frame of the lobby scene.  Layout comes from seed; frame/nframes
    only moves the light and the particles, along closed paths so the last
    frame leads smoothly back to the first."""
    rng = random.Random(seed)
    ph = 2 * math.pi * frame / nframes
    pulse = 0.82 + 0.18 * math.cos(ph)
    size = (w, h)
    img = gradient(size, [(0, (3, 6, 16)), (horizon / h * 0.55, (8, 17, 36)),
                          (horizon / h, (22, 44, 72)), (horizon / h + 0.001, (12, 24, 44)),
                          (1, (3, 7, 15))])
    # nebula
    for i in range(7):
        bx, by = rng.uniform(0, w), rng.uniform(0, horizon * 0.8)
        r = rng.uniform(120, 260)
        col = rng.choice([(0, 70, 80), (30, 30, 90), (10, 50, 100), (60, 40, 90)])
        add_light(img, col, blur(ellipse_mask(size, (bx - r, by - r * 0.5, bx + r, by + r * 0.5)), r * 0.5), 0.45)
    # stars, twinkling on their own phases
    stars = new('L', size, 0)
    glints = new('L', size, 0)
    gd = ImageDraw.Draw(glints)
    for i in range(int(w * horizon / 520)):
        x, y = rng.randrange(w), rng.randrange(int(horizon - 10))
        b = 40 + 215 * rng.random() ** 3
        tw = rng.uniform(0, 6.3)
        v = int(b * (0.72 + 0.28 * math.cos(ph + tw)))
        for dx in range(K):
            for dy in range(K):
                p = (x * K + dx, y * K + dy)
                stars.putpixel(p, max(stars.getpixel(p), v))
        if b > 190:
            L = 2 + (v > 200) * 2
            gd.line([at(x - L, y), at(x + L, y)], fill=v // 2, width=K)
            gd.line([at(x, y - L), at(x, y + L)], fill=v // 2, width=K)
    add_light(img, (200, 225, 255), blur(stars, 1.3), 2.2)
    add_light(img, (235, 242, 255), stars)
    add_light(img, (180, 210, 255), glints)
    # light falloff around the crystal, used for rim lights
    crystal_y = horizon - 46 * s - 262 * s
    fall = blur(ellipse_mask(size, (cx - 380, crystal_y - 200, cx + 380, crystal_y + 380)), 110)
    # far and middle mountains
    for layer, (col, base, amp, haze) in enumerate(
            (((13, 25, 47), horizon - 20, 190, (26, 48, 76)),
             ((8, 16, 32), horizon + 2, 95, (16, 32, 56)))):
        pts = ridge(rng, w, base, amp)
        m = poly_mask(size, [pts + [(w, h), (0, h)]])
        paint(img, gradient(size, [(0, col), ((base - amp) / h, col),
                                   (min(1, (base + 10) / h), haze), (1, haze)]), m)
        rim = ImageChops.subtract(m, shift_mask(m, 0, 2))
        add_light(img, TEAL, mask_and(rim, fall), 0.22 + 0.1 * pulse)
        add_light(img, (90, 120, 170), rim, 0.12)
    # ground
    gm = poly_mask(size, [[(0, horizon), (w, horizon), (w, h), (0, h)]])
    paint(img, gradient(size, [(0, (14, 27, 48)), (horizon / h, (14, 27, 48)), (1, (3, 6, 13))]), gm)
    mist = poly_mask(size, [[(0, horizon - 6), (w, horizon - 6), (w, horizon + 10), (0, horizon + 10)]])
    add_light(img, (30, 60, 90), blur(mist, 14), 0.6)
    # arena silhouette with teal rim light
    am = poly_mask(size, arena_polys(cx, horizon + 4, s))
    paint(img, gradient(size, [(0, (14, 26, 48)), (horizon / h, (7, 14, 28)), (1, (4, 8, 16))]), am)
    arim = ImageChops.subtract(am, shift_mask(am, 0, 2))
    add_light(img, TEAL, mask_and(arim, fall), 0.7 * pulse + 0.2)
    # warm windows in the towers
    for sign in (-1, 1):
        for k in range(3):
            x = cx + sign * 222 * s
            y = horizon - (60 + 40 * k) * s
            win = ellipse_mask(size, (x - 2.2 * s, y - 4 * s, x + 2.2 * s, y + 4 * s))
            add_light(img, (255, 180, 90), win, 0.8)
            add_light(img, (255, 150, 60), blur(win, 6), 0.9 + 0.3 * math.cos(ph + k + sign))
    # the crystal and its beam
    cyc = crystal_y + 4 * s * math.sin(ph)
    beam = gradient(size, [(0, (0, 0, 0)), (max(0, cyc / h - 0.25), (0, 0, 0)),
                           (cyc / h, (255, 255, 255)), (horizon / h, (60, 60, 60)), (1, (0, 0, 0))]).convert('L')
    column = blur(poly_mask(size, [[(cx - 10 * s, 0), (cx + 10 * s, 0), (cx + 30 * s, horizon),
                                    (cx - 30 * s, horizon)]]), 14)
    add_light(img, TEAL, mask_and(beam, column), 0.45 * pulse)
    halo = ellipse_mask(size, (cx - 90 * s, cyc - 90 * s, cx + 90 * s, cyc + 90 * s))
    add_light(img, TEAL, blur(halo, 40 * s), 0.8 * pulse)
    gem = poly_mask(size, [diamond(cx, cyc, 14 * s, 30 * s)])
    add_light(img, TEAL_LIGHT, blur(gem, 8), 1.2 * pulse)
    paint(img, gradient(size, [(0, (220, 255, 250)), ((cyc - 30 * s) / h, (220, 255, 250)),
                               ((cyc + 30 * s) / h, (0, 140, 150)), (1, (0, 140, 150))]), gem)
    facet = poly_mask(size, [[(cx, cyc - 30 * s), (cx + 14 * s, cyc), (cx, cyc + 30 * s)]])
    paint(img, (0, 90, 110), mul(facet, 0.45))
    # rune circle on the ground in front of the arena
    rcx, rcy = cx, horizon + 92 * s
    rx, ry = 300 * s, 58 * s
    floor = ellipse_mask(size, (rcx - rx * 1.2, rcy - ry * 1.3, rcx + rx * 1.2, rcy + ry * 1.3))
    add_light(img, (0, 90, 100), blur(floor, 30), 0.6 * pulse)
    rm = rune_mask(size, rcx, rcy, rx, ry, ph / 10)
    add_light(img, TEAL, blur(rm, 10), 0.7 * pulse)
    add_light(img, TEAL, blur(rm, 3), 0.9 * pulse)
    add_light(img, (150, 240, 230), rm, 0.6 * pulse)
    # foreground rocks framing the view
    rocks = []
    for side in (0, 1):
        pts = []
        x0 = 0 if side == 0 else w
        for i in range(12):
            t = i / 11
            x = x0 + (1 if side == 0 else -1) * (w * 0.22) * t
            y = h - 40 - 90 * (1 - t) ** 1.5 - rng.uniform(0, 14)
            pts.append((x, y))
        pts += [(pts[-1][0], h), (x0, h)]
        rocks.append(pts)
    paint(img, (3, 6, 12), poly_mask(size, rocks))
    # drifting particles: each goes round a small ellipse once per cycle
    gold_m = new('L', (w * 2, h * 2), 0)
    teal_m = new('L', (w * 2, h * 2), 0)
    dg, dt = ImageDraw.Draw(gold_m), ImageDraw.Draw(teal_m)
    for i in range(n_particles):
        bx = rng.uniform(0, w)
        by = rng.uniform(horizon * 0.35, h - 10)
        if rng.random() < 0.4:
            a = rng.uniform(0, 6.3)
            bx = rcx + math.cos(a) * rx * rng.uniform(0.2, 1.1)
            by = rcy - rng.uniform(10, 160)
        rad = rng.uniform(4, 12)
        phase = rng.uniform(0, 6.3)
        x = bx + rad * math.cos(ph + phase)
        y = by + rad * 0.7 * math.sin(ph + phase) - rad * 0.3
        r = rng.uniform(0.8, 2.2)
        v = int(150 + 105 * (0.5 + 0.5 * math.cos(ph + phase * 2)))
        d = dg if rng.random() < 0.45 else dt
        d.ellipse([(x - r) * 2 * K, (y - r) * 2 * K, (x + r) * 2 * K, (y + r) * 2 * K], fill=v)
    gold_m = gold_m.reduce(2)
    teal_m = teal_m.reduce(2)
    add_light(img, (255, 190, 90), blur(gold_m, 4), 2.2)
    add_light(img, (255, 236, 190), gold_m, 1.2)
    add_light(img, TEAL, blur(teal_m, 4), 2.2)
    add_light(img, TEAL_LIGHT, teal_m, 1.2)
    # vignette
    vig = blur(ellipse_mask(size, (-w * 0.15, -h * 0.25, w * 1.15, h * 1.2)), min(w, h) * 0.2)
    vig = vig.point(lambda v: 120 + v * 135 // 255)
    img = ImageChops.multiply(img, vig.convert('RGB'))
    grain(img, random.Random(seed + 1), 3)  # same grain in every frame
    return img


# ---------------------------------------------------------------- output

MANIFEST = []
SCALED = []


def save(img, rel, what, used_by):
    """Writes a picture; drawn at 2 pixels a unit it goes beside the plain
    one as NAME@2x.png, which Qt takes on a screen scaled by 2."""
    if K != 1:
        base, ext = os.path.splitext(rel)
        rel = '%s@%dx%s' % (base, K, ext)
    path = os.path.join(ASSETS, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if rel.endswith('.bmp'):
        img.convert('RGB').save(path)
    else:
        img.save(path, optimize=True)
    if K == 1:
        MANIFEST.append((rel, img.size, img.mode if not rel.endswith('.bmp') else 'RGB', what, used_by))
    else:
        SCALED.append(rel)
    return img


def key_shape(content, shape, key):
    """Flattens a shaped window: hard edge, key colour outside, never inside."""
    w, h = content.size
    hard = shape.point(lambda v: 255 if v >= 128 else 0)
    flat = Image.new('RGB', (w, h), NAVY_DEEP)
    flat.paste(content.convert('RGB'), (0, 0), content.getchannel('A') if content.mode == 'RGBA' else None)
    out = Image.new('RGB', (w, h), key)
    out.paste(flat, (0, 0), hard)
    px = out.load()
    hp = hard.load()
    nudge = (254, 254, 254) if key == (255, 255, 255) else (1, 1, 2)
    for y in range(h):
        for x in range(w):
            if hp[x, y] and px[x, y] == key:
                px[x, y] = nudge
    return out


def check_key(img, key, name):
    """Every key pixel must be reachable from outside (no holes)."""
    w, h = img.size
    px = img.load()
    seen = set()
    stack = [(x, y) for x in range(w) for y in (0, h - 1)] + \
            [(x, y) for y in range(h) for x in (0, w - 1)]
    while stack:
        x, y = stack.pop()
        if (x, y) in seen or not (0 <= x < w and 0 <= y < h) or px[x, y] != key:
            continue
        seen.add((x, y))
        stack += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    total = sum(1 for y in range(h) for x in range(w) if px[x, y] == key)
    assert total == len(seen), '%s: key colour inside the shape' % name


# ---------------------------------------------------------------- login window

def login_window(rng):
    W, H = 1280, 771
    img = new('RGB', (W, H), NAVY_DEEP)
    # top bar
    paint(img, gradient((W, H), [(0, (16, 30, 56)), (71 / H, (6, 12, 26)), (71 / H + 0.0001, NAVY_DEEP),
                                 (1, NAVY_DEEP)]), new('L', (W, H), 255))
    hatch(img, rng, spacing=8, strength=0.025)
    grain(img, rng, 3)
    paint(img, gradient((W, H), GOLD_METAL), poly_mask((W, H), [[(0, 67), (W, 67), (W, 69.5), (0, 69.5)]]))
    paint(img, (60, 46, 22), poly_mask((W, H), [[(0, 69.5), (W, 69.5), (W, 71), (0, 71)]]))
    add_light(img, TEAL, blur(poly_mask((W, H), [[(300, 66), (980, 66), (980, 68), (300, 68)]]), 4), 0.6)
    # marquee track for the announcement
    inset_box(img, (338, 19, 1002, 51), accent=GOLD, radius=4, fill=(4, 8, 18), glow=0.15)
    for x in (346, 994):
        paint(img, GOLD, poly_mask((W, H), [diamond(x, 35, 3.5, 5)]))
    # bottom bar
    paint(img, gradient((W, H), [(0, NAVY_DEEP), (717 / H, (8, 15, 30)), (1, (3, 6, 14))]),
          poly_mask((W, H), [[(0, 717), (W, 717), (W, H), (0, H)]]))
    paint(img, (60, 46, 22), poly_mask((W, H), [[(0, 717), (W, 717), (W, 718.5), (0, 718.5)]]))
    paint(img, gradient((W, H), GOLD_METAL), poly_mask((W, H), [[(0, 718.5), (W, 718.5), (W, 721), (0, 721)]]))
    # centre ornament of the bottom bar, away from the two text areas
    cx = 685
    flourish(img, cx - 40, cx - 330, 745)
    flourish(img, cx + 40, cx + 330, 745)
    crest(img, cx, 727, 26, 34, letter='T')
    # the middle is covered by the background frames: keep it flat
    img.paste(NAVY_DEEP, at(0, 72, W, 717))
    return img


def login_panel(rng):
    w, h = 332, 472
    img = make_panel(w, h, cut=18, alpha=226, rng=rng)
    title(img, w // 2, 52, '账号登录', size=32, half=70)
    caption(img, (60, 80, w - 60, 98), 'T O V A L I N', kind='display', size=14,
            colors=((120, 220, 210), (40, 160, 160)), stroke=0, shadow=0.8)
    for (label, y, icon) in (('账 号', 151, 'person'), ('密 码', 230, 'lock')):
        caption(img, (38, y - 30, 140, y - 6), label, size=18, align='left',
                colors=(GOLD_PALE, (214, 180, 112)))
        inset_box(img, (32, y - 6, 196, y + 30))
        ib = (202, y - 6, 238, y + 30)
        paint(img, (5, 10, 21), rrect_mask((w, h), ib, 3))
        paint(img, (0, 0, 0), mul(blur(ImageChops.subtract(rrect_mask((w, h), ib, 3),
                                                           shift_mask(rrect_mask((w, h), ib, 3), 1, 2)), 1), 0.8))
        paint(img, (0, 120, 125), rrect_band((w, h), ib, 3, 1.0))
        g = new('L', (w, h), 0)
        g.paste(glyph_mask((36, 36), icon, 0.72), at(202, y - 6))
        draw_glyph(img, g, colors=(TEAL_LIGHT, TEAL), outline=None, glow=(TEAL, 3, 0.6))
    caption(img, (57, 277, 130, 299), '记住密码', size=16, align='left',
            colors=(GOLD_PALE, (214, 180, 112)))
    caption(img, (168, 273, 272, 295), '同意用户协议', size=16, align='left',
            colors=(TEAL_LIGHT, (60, 210, 200)), underline=True)
    # divider between the form and the buttons, and a footer rule
    flourish(img, w / 2 - 6, 40, 312, gem=False)
    flourish(img, w / 2 + 6, w - 40, 312, gem=False)
    paint(img, GOLD, poly_mask((w, h), [diamond(w / 2, 312, 3.5, 3.5)]))
    flourish(img, w / 2 - 10, 46, 448)
    flourish(img, w / 2 + 10, w - 46, 448)
    top_gem(img, w / 2, 448, rx=6, ry=4, strength=0.7)
    return img


def logo(topbar_crop):
    img = topbar_crop.copy().convert('RGBA')
    w, h = dims(img)
    crest(img, 16, 14, 26, 36, letter='T')
    x0, y0, x1, y1 = WORDMARK_BOX
    wordmark(img, (x0 + LOGO_DX, y0 + LOGO_DY, x1 + LOGO_DX, y1 + LOGO_DY))
    caption(img, (48, 44, 226, 62), '英雄联盟排位展示', kind='display', size=18,
            colors=(GOLD_PALE, (210, 176, 110)), stroke=1, shadow=0.8)
    # right-hand insignia, visible beside the badge
    paint(img, gradient((w, h), GOLD_METAL), poly_mask((w, h), [[(244, 12), (245.2, 12), (245.2, 58), (244, 58)]]))
    cx, cy = 292, 34
    wing = [[(cx - 8, cy), (cx - 40, cy - 12), (cx - 30, cy - 2), (cx - 44, cy - 2),
             (cx - 30, cy + 6), (cx - 38, cy + 10)],
            [(cx + 8, cy), (cx + 40, cy - 12), (cx + 30, cy - 2), (cx + 44, cy - 2),
             (cx + 30, cy + 6), (cx + 38, cy + 10)]]
    paint(img, gradient((w, h), GOLD_METAL), poly_mask((w, h), wing))
    add_light(img, TEAL, blur(ellipse_mask((w, h), (cx - 20, cy - 20, cx + 20, cy + 20)), 8), 0.7)
    outer = poly_mask((w, h), [diamond(cx, cy, 12, 18)])
    paint(img, gradient((w, h), GOLD_BRIGHT_METAL), outer)
    inner = poly_mask((w, h), [diamond(cx, cy, 8, 13)])
    paint(img, gradient((w, h), [(0.2, TEAL_LIGHT), (0.8, (0, 100, 120))]), inner)
    paint(img, (230, 255, 250), mul(poly_mask((w, h), [[(cx - 4, cy - 2), (cx, cy - 11), (cx + 1, cy - 6)]]), 0.8))
    return img.convert('RGB')


def topbar_piece():
    w, h = 286, 27
    img = new('RGBA', (w, h), (0, 0, 0, 0))
    size = (w, h)
    body = poly_mask(size, [[(14, 3), (w, 3), (w, 24), (14, 24), (3, 13.5)]])
    paint(img, gradient(size, [(0, (18, 34, 62)), (1, (6, 12, 26))]), body)
    paint(img, gradient(size, GOLD_METAL), ImageChops.subtract(
        body, poly_mask(size, [[(15, 4.6), (w, 4.6), (w, 22.4), (15, 22.4), (5.3, 13.5)]])))
    for i in range(9):
        x = 30 + i * 22
        paint(img, (150, 120, 70), poly_mask(size, [diamond(x, 13.5, 2.2, 2.2)]))
        if i % 3 == 1:
            add_light(img, TEAL, blur(poly_mask(size, [diamond(x, 13.5, 2.2, 2.2)]), 2), 1.2)
    top_gem(img, 14, 13.5, rx=5, ry=4)
    return img


def topicon_piece():
    w, h = 23, 27
    img = new('RGBA', (w, h), (0, 0, 0, 0))
    crest(img, w / 2, 1.5, 20, 24, letter=None, gem=False)
    top_gem(img, w / 2, 12, rx=4.5, ry=6)
    return img


# ---------------------------------------------------------------- main window

def main_window(rng):
    W, H = 1277, 758
    size = (W, H)
    img = new('RGB', size, NAVY_DEEP)
    paint(img, gradient(size, [(0, (18, 32, 60)), (26 / H, (7, 13, 28)), (1, (3, 6, 14))]),
          new('L', size, 255))
    hatch(img, rng, spacing=8, strength=0.025)
    grain(img, rng, 3)
    outer = lambda i: cut_poly(i, i, W - i, H - i, 6 - i * 0.4)
    paint(img, gradient(size, GOLD_METAL), band_mask(size, outer, 0, 2))
    paint(img, (120, 96, 56), mul(band_mask(size, outer, 3.5, 4.5), 0.7))
    # top strip: a rule under the title and the title itself
    caption(img, (14, 3, 400, 23), 'Tovalin · 英雄联盟排位展示板', kind='display', size=16,
            colors=(GOLD_PALE, (206, 170, 100)), stroke=1, align='left')
    flourish(img, 340, 1180, 13, gem=True)
    # frame around the scene area (9,26)-(1259,728)
    paint(img, (60, 46, 22), poly_mask(size, [[(7, 24), (1261, 24), (1261, 730), (7, 730)]]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, lambda i: cut_poly(7.5 + i, 24.5 + i, 1260.5 - i, 729.5 - i, 0), 0, 1.2))
    # bottom strip ornament
    flourish(img, 600, 240, 744)
    flourish(img, 677, 1040, 744)
    paint(img, GOLD, poly_mask(size, [diamond(638.5, 744, 5, 5)]))
    add_light(img, TEAL, blur(poly_mask(size, [diamond(638.5, 744, 5, 5)]), 4), 0.8)
    return img


def tip_strip(rng):
    w, h = 630, 48
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    P = lambda i: [(18 + i, 6 + i), (w - 18 - i, 6 + i), (w - 4 - i * 1.6, h / 2),
                   (w - 18 - i, h - 6 - i), (18 + i, h - 6 - i), (4 + i * 1.6, h / 2)]
    shape = poly_mask(size, [P(0)])
    body = gradient(size, [(0, (14, 28, 52)), (1, (5, 10, 22))])
    grain(body, rng, 3)
    body = body.convert('RGBA')
    body.putalpha(ImageChops.lighter(mul(shape, 0.86), band_mask(size, P, 0, 3)))
    img.alpha_composite(body)
    paint(img, gradient(size, GOLD_METAL), band_mask(size, P, 0, 1.6))
    add_light(img, TEAL, band_mask(size, P, 3, 3.8), 0.3)
    for x in (10, w - 10):
        top_gem(img, x, h / 2, rx=4, ry=5, strength=0.8)
    return img


def account_panel(rng):
    w, h = 472, 108
    img = make_panel(w, h, cut=12, alpha=222, rng=rng)
    size = (w, h)
    line = lines_mask(size, [[(276, 22), (276, 88)]], 1.0)
    fade = gradient(size, [(0.15, (0, 0, 0)), (0.5, (255, 255, 255)), (0.85, (0, 0, 0))]).convert('L')
    paint(img, GOLD, mask_and(line, fade))
    paint(img, GOLD, poly_mask(size, [diamond(276, 54, 3, 3)]))
    return img


def list_frame(img, box):
    """Gold frame around a list area (box is the list itself)."""
    x0, y0, x1, y1 = box
    size = dims(img)
    paint(img, (3, 6, 13), poly_mask(size, [cut_poly(x0 - 4, y0 - 4, x1 + 4, y1 + 4, 3)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, lambda i: cut_poly(x0 - 4 + i, y0 - 4 + i, x1 + 4 - i, y1 + 4 - i, 3), 0, 1.5))
    add_light(img, TEAL, blur(band_mask(size, lambda i: cut_poly(x0 - 4 + i, y0 - 4 + i, x1 + 4 - i, y1 + 4 - i, 3), 0, 1.5), 3), 0.4)


def recommend_panel(rng):
    w, h = 403, 311
    img = make_panel(w, h, cut=14, alpha=226, rng=rng)
    box = caption(img, (50, 10, 200, 42), '今日推荐', size=26, align='left',
                  colors=(GOLD_PALE, (214, 178, 108)), glow=(TEAL, 6, 0.35))
    flourish(img, box[2] + 10, w - 40, (box[1] + box[3]) / 2)
    caption(img, (w - 150, 16, w - 44, 40), '每日五席', size=14, align='right',
            colors=((130, 230, 220), (50, 180, 175)), stroke=0)
    list_frame(img, (46, 47, 368, 271))
    flourish(img, w / 2 - 8, 70, 290)
    flourish(img, w / 2 + 8, w - 70, 290)
    top_gem(img, w / 2, 290, rx=5, ry=3.5, strength=0.6)
    return img


def ad_panel(rng):
    w, h = 499, 220
    img = make_panel(w, h, cut=14, alpha=226, rng=rng)
    box = caption(img, (44, 9, 200, 39), '广告位', size=24, align='left',
                  colors=(GOLD_PALE, (214, 178, 108)), glow=(TEAL, 6, 0.35))
    flourish(img, box[2] + 10, w - 44, (box[1] + box[3]) / 2)
    list_frame(img, (41, 44, 448, 174))
    flourish(img, w / 2 - 8, 80, 196)
    flourish(img, w / 2 + 8, w - 80, 196)
    top_gem(img, w / 2, 196, rx=5, ry=3.5, strength=0.6)
    return img


def board_panel(rng):
    w, h = 731, 700
    img = make_panel(w, h, cut=18, alpha=222, rng=rng)
    size = (w, h)
    title(img, w // 2, 40, '排位展示板', size=34, half=150)
    # plinth under the action row (17..714, 79..174)
    paint(img, (3, 7, 15), mul(blur(poly_mask(size, [cut_poly(12, 76, w - 12, 178, 8)]), 3), 0.5))
    flourish(img, w / 2, 28, 196, gem=False)
    flourish(img, w / 2, w - 28, 196, gem=False)
    paint(img, GOLD, poly_mask(size, [diamond(w / 2, 196, 4, 4)]))
    caption(img, (60, 200, 300, 218), '排位玩家一览', size=15, align='left',
            colors=((150, 235, 225), (60, 190, 185)), stroke=0)
    list_frame(img, (53, 226, 678, 604))
    # paging row: soft dark bed behind the buttons and the total text
    paint(img, (3, 7, 15), mul(blur(poly_mask(size, [cut_poly(90, 609, 570, 645, 6)]), 4), 0.55))
    flourish(img, w / 2 - 10, 60, 672)
    flourish(img, w / 2 + 10, w - 60, 672)
    top_gem(img, w / 2, 672, rx=7, ry=4.5, strength=0.8)
    return img


def decor17():
    w, h = 44, 123
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    cx = w / 2
    stem = poly_mask(size, [[(cx - 3, 12), (cx + 3, 12), (cx + 3, h - 12), (cx - 3, h - 12)]])
    halo = blur(poly_mask(size, [diamond(cx, h / 2, 14, 30)]), 8)
    layer = new('RGBA', size, TEAL + (0,))
    layer.putalpha(mul(halo, 0.8))
    img.alpha_composite(layer)
    paint(img, gradient(size, [(0, (250, 230, 180)), (0.5, (170, 134, 70)), (1, (250, 230, 180))], vertical=False), stem)
    paint(img, (10, 18, 34), poly_mask(size, [[(cx - 1, 14), (cx + 1, 14), (cx + 1, h - 14), (cx - 1, h - 14)]]))
    for y, r in ((8, 6), (h - 8, 6)):
        paint(img, gradient(size, GOLD_BRIGHT_METAL), poly_mask(size, [diamond(cx, y, r, r + 2)]))
    wings = [[(cx, h / 2 - 34), (cx + 18, h / 2 - 10), (cx + 8, h / 2 - 12), (cx, h / 2 - 22)],
             [(cx, h / 2 - 34), (cx - 18, h / 2 - 10), (cx - 8, h / 2 - 12), (cx, h / 2 - 22)],
             [(cx, h / 2 + 34), (cx + 18, h / 2 + 10), (cx + 8, h / 2 + 12), (cx, h / 2 + 22)],
             [(cx, h / 2 + 34), (cx - 18, h / 2 + 10), (cx - 8, h / 2 + 12), (cx, h / 2 + 22)]]
    paint(img, gradient(size, GOLD_METAL), poly_mask(size, wings))
    paint(img, gradient(size, GOLD_BRIGHT_METAL), poly_mask(size, [diamond(cx, h / 2, 11, 17)]))
    inner = poly_mask(size, [diamond(cx, h / 2, 7.5, 12.5)])
    paint(img, gradient(size, [(0.42, TEAL_LIGHT), (0.58, (0, 100, 120))]), inner)
    paint(img, (230, 255, 250), mul(poly_mask(size, [[(cx - 3.5, h / 2 - 1), (cx, h / 2 - 9), (cx + 1, h / 2 - 4)]]), 0.8))
    return img


def header_strip(w, columns, align='center'):
    """List header: navy strip, gold titles, thin separators."""
    h = 25
    size = (w, h)
    img = gradient(size, [(0, (30, 50, 86)), (0.5, (16, 30, 56)), (1, (8, 15, 30))])
    paint(img, gradient(size, GOLD_METAL), poly_mask(size, [[(0, 0), (w, 0), (w, 1.2), (0, 1.2)]]))
    paint(img, gradient(size, GOLD_METAL), poly_mask(size, [[(0, h - 1.5), (w, h - 1.5), (w, h), (0, h)]]))
    add_light(img, TEAL, blur(poly_mask(size, [[(0, h - 3), (w, h - 3), (w, h - 1.5), (0, h - 1.5)]]), 2), 0.5)
    for i, (text, x0, x1) in enumerate(columns):
        if i:
            paint(img, (120, 96, 56), poly_mask(size, [[(x0 - 0.5, 6), (x0 + 0.5, 6), (x0 + 0.5, h - 6), (x0 - 0.5, h - 6)]]))
        # Titles keep clear of the separators on both sides.
        caption(img, (x0 + (8 if align == 'left' else 4), 4, x1 - 4, h - 4), text, size=13,
                align=align, colors=(GOLD_PALE, (216, 182, 112)), stroke=0, shadow=0.9)
    return img


def page_indicator():
    w, h = 84, 34
    img = new('RGBA', (w, h), (0, 0, 0, 0))
    size = (w, h)
    P = lambda i: cut_poly(1 + i, 3 + i, w - 1 - i, h - 3 - i, 8 - i * 0.4)
    paint(img, gradient(size, [(0, (3, 7, 15)), (1, (10, 20, 38))]), poly_mask(size, [P(0)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, P, 0, 1.4))
    add_light(img, TEAL, mask_and(blur(band_mask(size, P, 1.4, 2.4), 2), poly_mask(size, [P(0)])), 0.7)
    for x in (1, w - 1):
        paint(img, GOLD, poly_mask(size, [diamond(x, h / 2, 1.5, 4)]))
    return img


# ---------------------------------------------------------------- shaped windows

def close_settings_shape(rng):
    w, h = 220, 108
    size = (w, h)
    box = (0.5, 0.5, w - 0.5, h - 0.5)
    shape = rrect_mask(size, box, 14)
    img = gradient(size, [(0, (20, 36, 66)), (1, (6, 12, 26))]).convert('RGBA')
    hatch(img, rng, strength=0.03)
    grain(img, rng, 3)
    img.putalpha(shape)
    paint(img, gradient(size, GOLD_METAL), rrect_band(size, box, 14, 2.2))
    paint(img, (130, 104, 60), mul(rrect_band(size, (4.5, 4.5, w - 4.5, h - 4.5), 10, 1.0), 0.8))
    add_light(img, TEAL, rrect_band(size, (6, 6, w - 6, h - 6), 8, 0.8), 0.3)
    top_gem(img, w / 2, 2, rx=7, ry=4)
    caption(img, (124, 14, 196, 36), '关闭设置', size=13, colors=((140, 230, 220), (60, 190, 185)), stroke=0)
    add_light(img, TEAL, blur(ellipse_mask(size, (118, 40, 202, 80)), 8), 0.25)
    return key_shape(img, shape, (255, 255, 255))


def framed_window(w, h, cut, rng, accent_cut=True, alpha_fill=((18, 34, 62), (5, 10, 22))):
    """Shared body of the black-keyed shaped windows: navy, double gold frame,
    corner accents.  Returns (RGBA picture, shape mask)."""
    size = (w, h)
    P = lambda i: cut_poly(i, i, w - i, h - i, max(2, cut - i * 0.41))
    img = make_panel(w, h, cut=cut, alpha=255, rng=rng, fill=alpha_fill)
    shape = poly_mask(size, [P(0)])
    return img, shape


def search_shape(rng):
    w, h = 472, 108
    img, shape = framed_window(w, h, 16, rng)
    size = (w, h)
    for x0, x1 in ((25, 145), (155, 259), (269, 377)):
        paint(img, (3, 7, 15), mul(blur(poly_mask(size, [cut_poly(x0 - 4, 20, x1 + 4, 84, 5)]), 2), 0.5))
    for x in (150, 264):
        line = lines_mask(size, [[(x, 26), (x, 80)]], 1.0)
        paint(img, (150, 120, 70), mul(line, 0.7))
    paint(img, (2, 5, 12), mul(blur(ellipse_mask(size, (380, 44, 442, 96)), 6), 0.6))
    add_light(img, TEAL, blur(ellipse_mask(size, (388, 50, 434, 92)), 8), 0.35)
    out = key_shape(img, shape, (0, 0, 0))
    return out


def publish_shape(rng):
    w, h = 600, 380
    size = (w, h)
    main = lambda i: cut_poly(100 + i, 18 + i, 582 - i, 362 - i, max(2, 18 - i * 0.41))
    wing = lambda i: cut_poly(14 + i, 40 + i, 110 - i, 340 - i, max(2, 14 - i * 0.41))
    shape = poly_mask(size, [main(0), wing(0)])
    img = new('RGBA', size, (0, 0, 0, 0))
    # wing banner first, main panel over it
    banner_crop = new('RGBA', size, (0, 0, 0, 0))
    bw = make_panel(96, 300, cut=14, alpha=255, rng=rng, gem=True, accents=True,
                    fill=((26, 48, 84), (8, 16, 32)))
    banner_crop.paste(bw, at(14, 40))
    img.alpha_composite(banner_crop)
    # vertical title on the banner
    for i, ch in enumerate('发布信息'):
        caption(img, (30, 88 + i * 50, 94, 132 + i * 50), ch, size=36,
                colors=(GOLD_PALE, (214, 178, 108)), glow=(TEAL, 6, 0.35))
    top_gem(img, 62, 312, rx=6, ry=4, strength=0.8)
    mp = make_panel(482, 344, cut=18, alpha=255, rng=rng)
    layer = new('RGBA', size, (0, 0, 0, 0))
    layer.paste(mp, at(100, 18))
    img.alpha_composite(layer)
    # fields
    for box in ((124, 75, 244, 95), (260, 75, 364, 95), (376, 75, 484, 95)):
        paint(img, (3, 7, 15), mul(blur(poly_mask(size, [cut_poly(box[0] - 3, box[1] - 3, box[2] + 3, box[3] + 3, 3)]), 1.5), 0.6))
    inset_box(img, (201, 121, 329, 153))
    inset_box(img, (201, 167, 329, 199))
    inset_box(img, (127, 207, 435, 335), radius=4)
    paint(img, (3, 7, 15), mul(blur(poly_mask(size, [cut_poly(432, 206, 498, 336, 4)]), 2), 0.5))
    add_light(img, TEAL, blur(ellipse_mask(size, (350, 126, 486, 196)), 12), 0.3)
    flourish(img, 340, 140, 110, gem=False)
    flourish(img, 340, 540, 110, gem=False)
    paint(img, GOLD, poly_mask(size, [diamond(340, 110, 3, 3)]))
    out = key_shape(img, shape, (0, 0, 0))
    return out


def account_form_shape(rng, heading, fields, button, close):
    """Register / recover window: tall panel with a crest on top."""
    w, h = 380, 600
    size = (w, h)
    main = lambda i: cut_poly(22 + i, 40 + i, 358 - i, 574 - i, max(2, 22 - i * 0.41))
    shape = poly_mask(size, [main(0), shield_at(190, 6, 64, 78, 0)])
    img = new('RGBA', size, (0, 0, 0, 0))
    mp = make_panel(336, 534, cut=22, alpha=255, rng=rng, gem=False)
    layer = new('RGBA', size, (0, 0, 0, 0))
    layer.paste(mp, at(22, 40))
    img.alpha_composite(layer)
    crest(img, 190, 6, 64, 78, letter='T')
    title(img, 190, 124, heading, size=30, half=90)
    for (x, y, fw, fh) in fields:
        inset_box(img, (x - 4, y - 4, x + fw + 4, y + fh + 4))
    bx, by, bw, bh = button
    add_light(img, TEAL, blur(ellipse_mask(size, (bx - 20, by - 10, bx + bw + 20, by + bh + 10)), 12), 0.3)
    cx, cy, cs = close
    paint(img, (2, 5, 12), mul(blur(ellipse_mask(size, (cx - 3, cy - 3, cx + cs + 3, cy + cs + 3)), 2), 0.6))
    flourish(img, 190, 60, 500, gem=False)
    flourish(img, 190, 320, 500, gem=False)
    paint(img, GOLD, poly_mask(size, [diamond(190, 500, 4, 4)]))
    caption(img, (60, 514, 320, 538), 'T O V A L I N', kind='display', size=15,
            colors=((120, 220, 210), (40, 160, 160)), stroke=0)
    return key_shape(img, shape, (0, 0, 0))


def webview_shape(rng):
    w, h = 682, 608
    size = (w, h)
    P = lambda i: cut_poly(i, i + 14, w - i, h - i, max(2, 22 - i * 0.41))
    tab = lambda i: cut_poly(211 + i, 0 + i, 471 - i, 30, max(2, 12 - i * 0.41))
    shape = poly_mask(size, [P(0), tab(0)])
    img = new('RGBA', size, (0, 0, 0, 0))
    mp = make_panel(w, h - 14, cut=22, alpha=255, rng=rng, gem=False)
    layer = new('RGBA', size, (0, 0, 0, 0))
    layer.paste(mp, at(0, 14))
    img.alpha_composite(layer)
    tb = make_panel(260, 48, cut=12, alpha=255, rng=rng, gem=True, accents=False)
    layer = new('RGBA', size, (0, 0, 0, 0))
    layer.paste(tb.crop(at(0, 0, 260, 30)), at(211, 0))
    img.alpha_composite(layer)
    title(img, w // 2, 60, '战绩查询', size=30, half=120)
    # web view well
    paint(img, (2, 4, 9), poly_mask(size, [cut_poly(22, 94, 662, 586, 4)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, lambda i: cut_poly(22 + i, 94 + i, 662 - i, 586 - i, 4), 0, 1.5))
    add_light(img, TEAL, blur(band_mask(size, lambda i: cut_poly(22 + i, 94 + i, 662 - i, 586 - i, 4), 1.5, 3), 3), 0.6)
    paint(img, (6, 12, 24), poly_mask(size, [[(26, 98), (658, 98), (658, 582), (26, 582)]]))
    caption(img, (60, 320, 620, 360), '正在打开战绩页面……', size=18,
            colors=((70, 110, 130), (40, 70, 90)), stroke=0, shadow=0)
    paint(img, (2, 5, 12), mul(blur(ellipse_mask(size, (625, 34, 660, 69)), 2), 0.6))
    return key_shape(img, shape, (0, 0, 0))


# ---------------------------------------------------------------- other windows

def agreement_window(rng):
    w, h = 508, 593
    size = (w, h)
    img = make_panel(w, h, cut=20, alpha=255, rng=rng, gem=False).convert('RGB')
    # text well (59,94) 392x425
    well = (53, 88, 457, 525)
    paint(img, (4, 8, 17), poly_mask(size, [cut_poly(*well, 6)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, lambda i: cut_poly(well[0] + i, well[1] + i, well[2] - i, well[3] - i, 6), 0, 1.3))
    add_light(img, TEAL, blur(band_mask(size, lambda i: cut_poly(well[0] + i, well[1] + i, well[2] - i, well[3] - i, 6), 1.3, 2.5), 3), 0.4)
    return img


def agreement_header(rng):
    w, h = 444, 80
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    P = lambda i: [(0 + i, 0), (w - i, 0), (w - i, 52 - i), (w - 30 - i, 66 - i), (w / 2 + 40, 66 - i),
                   (w / 2, 78 - i), (w / 2 - 40, 66 - i), (30 + i, 66 - i), (0 + i, 52 - i)]
    shape = poly_mask(size, [P(0)])
    body = gradient(size, [(0, (26, 46, 82)), (1, (9, 18, 36))])
    hatch(body, rng, strength=0.04)
    grain(body, rng, 3)
    body = body.convert('RGBA')
    body.putalpha(shape)
    img.alpha_composite(body)
    paint(img, gradient(size, GOLD_METAL), band_mask(size, P, 0, 2.2))
    paint(img, (140, 112, 64), mul(band_mask(size, P, 4, 5), 0.7))
    title(img, w // 2, 32, '用户协议', size=32, half=110)
    top_gem(img, w / 2, 73, rx=7, ry=4.5)
    return img


def agreement_footer(rng):
    w, h = 444, 80
    size = (w, h)
    img = new('RGBA', size, (0, 0, 0, 0))
    # The window ends 79 units into the banner: its bottom frame closes above that.
    P = lambda i: [(0 + i, 70 - i), (0 + i, 26 + i), (30 + i, 12 + i), (w / 2 - 40, 12 + i),
                   (w / 2, 2 + i), (w / 2 + 40, 12 + i), (w - 30 - i, 12 + i), (w - i, 26 + i),
                   (w - i, 70 - i), (w - 8 - i, 77 - i), (8 + i, 77 - i)]
    shape = poly_mask(size, [P(0)])
    body = gradient(size, [(0, (20, 38, 70)), (1, (7, 14, 30))])
    hatch(body, rng, strength=0.04)
    grain(body, rng, 3)
    body = body.convert('RGBA')
    body.putalpha(shape)
    img.alpha_composite(body)
    paint(img, gradient(size, GOLD_METAL), band_mask(size, P, 0, 2.2))
    paint(img, (140, 112, 64), mul(band_mask(size, P, 4, 5), 0.7))
    # buttons sit at (28,22) and (342,22), 96x48: the middle carries an ornament
    crest(img, w / 2, 22, 34, 44, letter='T')
    flourish(img, w / 2 - 26, 140, 46)
    flourish(img, w / 2 + 26, 304, 46)
    return img


def detail_background(rng):
    w, h = 531, 510
    size = (w, h)
    img = make_panel(w, h, cut=20, alpha=255, rng=rng, gem=False)
    caption(img, (44, 26, 300, 70), '角色详情', size=32, align='left',
            colors=(GOLD_PALE, (214, 178, 108)), glow=(TEAL, 6, 0.35))
    flourish(img, 200, 420, 48)
    for (x, y, fw, fh) in ((128, 103, 120, 24), (128, 156, 120, 24), (128, 204, 120, 24),
                           (128, 260, 120, 24), (368, 260, 120, 24), (128, 313, 368, 159)):
        inset_box(img, (x - 4, y - 3, x + fw + 4, y + fh + 3), radius=3, glow=0.25)
    line = lines_mask(size, [[(40, 246), (290, 246)]], 1.0)
    paint(img, (120, 96, 56), mul(line, 0.6))
    add_light(img, TEAL, blur(ellipse_mask(size, (300, 100, 440, 236)), 20), 0.25)
    return img.convert('RGB')


def update_side(rng):
    w, h = 136, 232
    size = (w, h)
    img = make_panel(w, h, cut=12, alpha=255, rng=rng, gem=True).convert('RGB')
    cx, cy = w / 2, 88
    rm = rune_mask(size, cx, cy, 48, 48, 0.3)
    add_light(img, TEAL, blur(rm, 6), 0.9)
    add_light(img, (170, 255, 245), rm, 0.6)
    arrow = glyph_mask((w, h), 'arrow_up', 0.62, shift=(0, cy - h / 2))
    draw_glyph(img, arrow, colors=(TEAL_LIGHT, (0, 150, 150)), glow=(TEAL, 6, 1.2))
    caption(img, (10, 148, w - 10, 186), '新版本', size=32, colors=(GOLD_PALE, (214, 178, 108)),
            glow=(TEAL, 5, 0.35))
    caption(img, (10, 190, w - 10, 208), 'NEW VERSION', kind='display', size=15,
            colors=((130, 230, 220), (50, 180, 175)), stroke=0)
    return img


def update_window():
    """UpdateWindow base: a frame that stands without a window manager, the
    download group's panel with a plate for its title, plates behind the two
    links and a rail along the strip below the side picture."""
    rng = random.Random(SEED + 52)  # own generator: the other pictures stay as they are
    w, h = 406, 259
    size = (w, h)
    img = make_panel(w, h, cut=10, alpha=255, rng=rng, gem=False).convert('RGB')
    group = (152, 16, 392, 200)
    G = lambda i: cut_poly(group[0] + i, group[1] + i, group[2] - i, group[3] - i, 8)
    paint(img, gradient(size, [(0, (8, 16, 33)), (1, (4, 9, 20))]), poly_mask(size, [G(0)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, G, 0, 1.3))
    add_light(img, TEAL, blur(band_mask(size, G, 1.3, 2.6), 3), 0.35)
    cx = (group[0] + group[2]) / 2
    # the group's title hangs from the top edge, inside the group (16..36)
    T = lambda i: cut_poly(cx - 46 + i, group[1] - 3 + i, cx + 46 - i, group[1] + 21 - i, 6)
    paint(img, (5, 10, 22), poly_mask(size, [T(0)]))
    paint(img, gradient(size, GOLD_METAL), band_mask(size, T, 0, 1.2))
    flourish(img, cx - 16, group[0] + 14, 84)
    flourish(img, cx + 16, group[2] - 14, 84)
    paint(img, gradient(size, GOLD_BRIGHT_METAL), poly_mask(size, [diamond(cx, 84, 4, 5)]))
    for x0, x1 in ((162, 262), (266, 374)):  # links at (168,112) 88x16 and (272,112) 96x16
        inset_box(img, (x0, 105, x1, 135), radius=4, glow=0.3)
    add_light(img, TEAL, blur(ellipse_mask(size, (190, 150, 354, 196)), 16), 0.18)
    rail_y = 245
    paint(img, gradient(size, GOLD_DARK_METAL), lines_mask(size, [[(18, rail_y), (w - 18, rail_y)]], 1.2))
    flourish(img, w / 2 - 22, 30, rail_y, color=GOLD, gem=False)
    flourish(img, w / 2 + 22, w - 30, rail_y, color=GOLD, gem=False)
    for x in (18, w - 18):
        paint(img, GOLD, poly_mask(size, [diamond(x, rail_y, 3, 3)]))
    top_gem(img, w / 2, rail_y, rx=6, ry=5)
    return img


HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)


def app_icon(n):
    img = new('RGBA', (n, n), (0, 0, 0, 0))
    size = (n, n)
    r = n * 0.2
    box = (0.5, 0.5, n - 0.5, n - 0.5)
    paint(img, gradient(size, [(0, (24, 44, 80)), (1, (5, 10, 22))]), rrect_mask(size, box, r))
    paint(img, gradient(size, GOLD_METAL), rrect_band(size, box, r, max(1.0, n / 32)))
    if n >= 48:
        crest(img, n / 2, n * 0.12, n * 0.62, n * 0.78, letter='T')
    else:
        crest(img, n / 2, n * 0.09, n * 0.72, n * 0.84, letter='T', gem=False)
    return img


# ---------------------------------------------------------------- list tiles

def seamless_mottle(rng, size, radius):
    """Low-frequency noise that wraps around (blurred on a 3x3 tiling)."""
    w, h = size
    n = noise(rng, size)
    big = Image.new('L', (w * 3, h * 3))
    for i in range(3):
        for j in range(3):
            big.paste(n, (i * w, j * h))
    big = blur(big, radius).crop((w, h, 2 * w, 2 * h))
    return ImageOps.autocontrast(big, cutoff=1)


def list_tile(rng, size, base, light, dark, lattice, fibre=0.0):
    w, h = size
    img = Image.new('RGB', size, base)
    m = seamless_mottle(rng, size, 18)
    paint(img, light, mul(m, 0.32))
    paint(img, dark, mul(ImageOps.invert(m), 0.16))
    m2 = seamless_mottle(rng, size, 5)
    paint(img, dark, mul(ImageOps.invert(m2), 0.08))
    if lattice:
        # a faint diamond lattice whose period divides the tile size
        lat = Image.new('L', size, 0)
        d = ImageDraw.Draw(lat)
        nx = max(1, round(w / 46))
        ny = max(1, round(h / 28))
        px, py = w / nx, h / ny
        for i in range(-1, nx + 2):
            for j in range(-1, ny + 2):
                cx, cy = i * px, j * py
                d.polygon([(cx, cy - py / 2), (cx + px / 2, cy), (cx, cy + py / 2), (cx - px / 2, cy)],
                          outline=255)
        paint(img, lattice[0], mul(lat, lattice[1]))
    grain(img, rng, 4, radius=0)
    if fibre:
        fib = Image.new('L', size, 0)
        d = ImageDraw.Draw(fib)
        for i in range(int(w * h / 900)):
            x, y = rng.uniform(0, w), rng.uniform(0, h)
            L = rng.uniform(6, 20)
            a = rng.uniform(-0.3, 0.3)
            for ox in (-w, 0, w):
                for oy in (-h, 0, h):
                    d.line([(x + ox, y + oy), (x + ox + L * math.cos(a), y + oy + L * math.sin(a))],
                           fill=rng.randrange(60, 160))
        paint(img, dark, mul(blur(fib, 0.5), fibre))
    return img


# ---------------------------------------------------------------- main

def build():
    rng = random.Random(SEED)
    ctx = {}

    # login window
    lw = save(login_window(rng), 'skin/login/window.png',
              'LoginWindow base: top bar with gold trim and the announcement track, bottom bar; middle is covered by the background',
              'LoginWindow background (0,0)')
    ctx['topbar_crop'] = lw.crop(at(33, 0, 242, 68))
    frames = []
    for i in range(4):
        f = scene(1280, 646, i, 4, cx=430, horizon=410, s=1.0, n_particles=90, seed=SEED + 100)
        frames.append(save(f, 'skin/login/background%d.png' % (i + 1),
                           'Lobby scene, frame %d of 4 (arena, rune circle, stars; light pulse and drifting motes)' % (i + 1),
                           'LoginWindow `backgroundPicture` (0,71), frames cycle every 400 ms'))
    save(login_panel(rng), 'skin/login/panel.png',
         'Sign-in panel: title 账号登录, account and password wells, 记住密码 and 同意用户协议 texts (RGBA, translucent body)',
         'LoginWindow `loginPanel` (856,168)')
    save(logo(lw.crop(at(1, 2, 342, 71))), 'skin/login/logo.png',
         'Logo: crest, "Tovalin" wordmark, 英雄联盟排位展示, winged insignia on the right',
         'LoginWindow `logoPicture` (1,2)')
    save(topbar_piece(), 'skin/login/topbar.png', 'Top-bar ornament (rail with gems)', 'LoginWindow `topBarPicture` (1010,23)')
    save(topicon_piece(), 'skin/login/topicon.png', 'Small crest icon of the top bar', 'LoginWindow `topIconPicture` (1218,6)')

    # main window
    save(main_window(rng), 'skin/main/window.png', 'MainWindow base: gold border, title strip, frame around the scene',
         'MainWindow background (0,0)')
    for i, tag in enumerate('ABC'):
        f = scene(1271, 728, i, 3, cx=492, horizon=470, s=0.95, n_particles=150, seed=SEED + 200)
        save(f, 'skin/main/frame%s.png' % tag,
             'Night arena scene, frame %s of 3 (particles and light move)' % tag,
             'MainWindow `backgroundPicture` (9,26), cropped to 1250x702; A is also the paused picture')
    save(tip_strip(rng), 'skin/main/tipStrip.png', 'Banner behind the tip line (RGBA)', 'MainWindow `tipStrip` (8,24)')
    save(account_panel(rng), 'skin/main/accountPanel.png', 'Account panel frame with a column divider (RGBA)',
         'MainWindow `accountPanel` (40,72)')
    save(recommend_panel(rng), 'skin/main/recommendPanel.png', 'Recommended-bar frame, title 今日推荐, list well at (46,47) 322x224 (RGBA)',
         'MainWindow `recommendPanel` (75,193)')
    save(ad_panel(rng), 'skin/main/adPanel.png', 'Advertisement frame, title 广告位, list well at (41,44) 407x130 (RGBA)',
         'MainWindow `adPanel` (30,522)')
    save(board_panel(rng), 'skin/main/boardPanel.png',
         'Board frame, title 排位展示板, list well at (53,226) 625x378, paging bed at y 608-643 (RGBA)',
         'MainWindow `boardPanel` (525,28)')
    save(decor17(), 'skin/main/decor17.png', 'Vertical ornament (gold stem, teal gem)', 'MainWindow decorative picture button at (467,296)')
    save(header_strip(625, [('所在服务器', 0, 70), ('所在分段', 70, 140), ('擅长位置', 140, 210),
                            ('QQ', 210, 340), ('角色名字', 340, 480), ('介绍', 480, 625)]),
         'skin/main/boardHeader.png', 'Board list header with column titles', 'MainWindow picture box over `boardList` header (578,254)')
    save(header_strip(322, [('角色名字', 1, 136), ('所在服务器', 136, 206), ('QQ', 206, 322)]),
         'skin/main/recommendHeader.png', 'Recommended list header', 'MainWindow picture box over `recommendList` header (120,240)')
    save(header_strip(407, [('广告', 0, 407)], align='left'),
         'skin/main/adHeader.png', 'Advertisement list header', 'MainWindow picture box over `adList` header (71,566)')
    save(page_indicator(), 'skin/main/pageIndicator.png', 'Plate behind the page number (RGBA)', 'MainWindow picture box (877,636) behind `pageLabel`')

    # small windows
    cs = close_settings_shape(rng)
    check_key(cs, (255, 255, 255), 'closeSettings')
    save(cs, 'skin/closeSettings/shape.png', 'Rounded panel; pure white outside is the transparent key',
         'CloseSettingsWindow background and outline (white key)')
    for name, heading, fields, button, close in (
            ('register', '注册账号',
             [(153, 171, 152, 24), (153, 226, 152, 24), (153, 275, 152, 24), (153, 320, 152, 20),
              (153, 359, 152, 24), (153, 399, 152, 24)], (224, 432, 80, 30), (323, 61, 17)),
            ('recover', '找回密码',
             [(152, 176, 152, 24), (152, 231, 152, 24), (152, 285, 152, 24), (152, 340, 152, 24),
              (152, 390, 152, 24)], (232, 432, 80, 30), (327, 69, 17))):
        img = account_form_shape(rng, heading, fields, button, close)
        check_key(img, (0, 0, 0), name)
        save(img, 'skin/%s/shape.png' % name, 'Tall panel with crest, title %s, input wells; pure black outside is the key' % heading,
             '%s background and outline (black key)' % ('RegisterWindow' if name == 'register' else 'RecoverWindow'))
    img = search_shape(rng)
    check_key(img, (0, 0, 0), 'search')
    save(img, 'skin/search/shape.png', 'Search bar panel; pure black outside is the key', 'SearchWindow background and outline (black key)')
    img = publish_shape(rng)
    check_key(img, (0, 0, 0), 'publish')
    save(img, 'skin/publish/shape.png', 'Panel with a vertical 发布信息 banner, input wells; pure black outside is the key',
         'PublishWindow background and outline (black key)')
    img = webview_shape(rng)
    check_key(img, (0, 0, 0), 'webView')
    save(img, 'skin/webView/background.png', 'Frame with a title tab, title 战绩查询, web view well at (26,98) 632x484; black key',
         'WebViewWindow background and outline (black key)')
    save(agreement_window(rng), 'skin/agreement/window.png', 'Navy panel with a dark text well around (59,94) 392x425',
         'AgreementWindow background')
    save(agreement_header(rng), 'skin/agreement/header.png', 'Header banner reading 用户协议 (RGBA)', 'AgreementWindow `agreementHeaderPicture` (31,0)')
    save(agreement_footer(rng), 'skin/agreement/footer.png', 'Footer banner with a crest between the two buttons (RGBA)',
         'AgreementWindow `agreementFooterPicture` (36,514)')
    save(detail_background(rng), 'skin/detail/background.png', 'Detail panel, title 角色详情, wells behind the six read-only fields',
         'DetailWindow background (also the picture behind its transparent edits)')
    save(update_side(rng), 'skin/update/side.png', 'Side illustration: rune ring, upward arrow, 新版本', 'UpdateWindow `updatePicture` (0,0)')
    save(update_window(), 'skin/update/window.png',
         'Framed base: download panel (152,16) 240x184 with a title plate, plates behind the two links, rail along the bottom strip',
         'UpdateWindow background (0,0)')
    save(app_icon(64), 'skin/icons/app.png', 'Application icon: gold crest on navy', 'window icon of every window')
    save(app_icon(32), 'skin/icons/tray.png', 'Tray icon: gold crest on navy', 'CloseSettingsWindow `trayIcon`')
    for n in HICOLOR_SIZES if K == 1 else ():
        save(app_icon(n), 'icons/hicolor/%dx%d/apps/tovalin.png' % (n, n),
             'Application icon at %d px' % n, 'desktop entry icon (installed package)')

    # buttons
    for name, w, h, text, style, opts in BUTTONS:
        for state in STATE_NAMES:
            img = render_button(name, w, h, text, style, opts, state, ctx)
            assert dims(img) == (w, h), name
            save(img, 'skin/buttons/%s_%s.png' % (name, state),
                 '%s button, %s%s' % (name, state, (' ("%s")' % text.replace(' ', '')) if text else ''),
                 BUTTON_USE[name])

    # list backgrounds
    if K != 1:
        return
    save(list_tile(rng, (322, 224), (236, 226, 200), (250, 244, 226), (196, 178, 136),
                   ((176, 150, 100), 0.12), fibre=0.08),
         'picture/bj1.bmp', 'Pale parchment tile (black text reads on it)', 'MainWindow `recommendList` background, tiled')
    save(list_tile(rng, (625, 378), (234, 224, 198), (250, 244, 226), (194, 176, 134),
                   ((176, 150, 100), 0.12), fibre=0.08),
         'picture/bj2.bmp', 'Pale parchment tile (black text reads on it)', 'MainWindow `boardList` background, tiled')
    save(list_tile(rng, (407, 130), (14, 24, 46), (26, 42, 74), (5, 10, 22), ((0, 120, 130), 0.10)),
         'picture/bj3.bmp', 'Dark navy tile (white text reads on it)', 'MainWindow `adList` background, tiled')



def write_qrc():
    files = sorted(rel for rel in [m[0] for m in MANIFEST] + SCALED
                   if rel.startswith('skin/') and rel.endswith('.png'))
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/">']
    lines += ['    <file>%s</file>' % f for f in files]
    lines += ['</qresource>', '</RCC>', '']
    with open(os.path.join(ASSETS, 'skin.qrc'), 'w', encoding='utf-8') as fh:
        fh.write('\n'.join(lines))


def write_manifest():
    out = ['# Skin pictures', '',
           'Drawn by `tools/skin/generate.py` (run `/usr/bin/python3 tools/skin/generate.py`);',
           'do not edit the PNGs by hand. Paths are relative to `assets/`; every PNG under',
           '`skin/` is in `skin.qrc` and loads as `:/skin/...`. The three `picture/*.bmp`',
           'tiles are read from disk at run time and are not in the resource file.',
           'Every skin picture is also drawn at twice the pixels as `NAME@2x.png`, for screens',
           'scaled by 2; the table lists the plain ones.', '',
           'Notes for the code:', '',
           '- Buttons come in four files `NAME_normal`, `NAME_hover`, `NAME_pressed`, `NAME_disabled`, all one size.',
           '- `checkInButton` is never enabled: show the `_normal` picture of `checkInAvailable`, `checkInPressed` or `checkedIn`. '
           'Each has a dark screen at (9,17)-(163,67) where `checkInLabel` text goes; light text reads best.',
           '- Panels marked RGBA have a slightly translucent body so the animated scene shows faintly through; draw them over the scene.',
           '- Text drawn by labels over panels and shaped windows should be light (gold or white); the list tiles `bj1`/`bj2` are pale for black text, `bj3` is dark for white text.',
           '- `officialSite` is drawn on the login top bar; its wordmark sits exactly on the logo\'s wordmark, so it may lie over `logo.png`.',
           '- Shaped windows: `closeSettings/shape.png` uses pure white as the key, the others pure black; the key colour never occurs inside a shape.',
           '', '| file | size | mode | what it is | used by |', '|---|---|---|---|---|']
    for rel, (w, h), mode, what, used in MANIFEST:
        out.append('| `%s` | %dx%d | %s | %s | %s |' % (rel, w, h, mode, what, used))
    out.append('')
    with open(os.path.join(ASSETS, 'skin', 'MANIFEST.md'), 'w', encoding='utf-8') as fh:
        fh.write('\n'.join(out))


# ---------------------------------------------------------------- preview

def _load(rel):
    return Image.open(os.path.join(ASSETS, rel)).convert('RGBA')


def _label(img, xy, text, color=(230, 230, 230), size=13):
    ImageDraw.Draw(img).text(xy, text, font=F('hei', size), fill=color)


def _put(canvas, rel, xy):
    canvas.alpha_composite(_load(rel), tuple(int(v) for v in xy))


def _sample_text(canvas, xy, text, color, size=14, bold=False):
    d = ImageDraw.Draw(canvas)
    d.text(xy, text, font=F('hei', size), fill=color,
           stroke_width=1 if bold else 0, stroke_fill=color)


def preview_buttons():
    rows = []
    for name, w, h, text, style, opts in BUTTONS:
        k = 2 if max(w, h) < 40 else 1
        rows.append((name, w, h, k))
    width = 230 + max(4 * (w * k + 24) for _, w, h, k in rows)
    height = 40 + sum(h * k + 22 for _, w, h, k in rows)
    sheet = Image.new('RGBA', (width, height), (22, 24, 30, 255))
    # checker so transparency shows
    d = ImageDraw.Draw(sheet)
    for y in range(0, height, 16):
        for x in range(230, width, 16):
            if (x // 16 + y // 16) % 2:
                d.rectangle([x, y, x + 15, y + 15], fill=(30, 34, 42, 255))
    for i, st in enumerate(STATE_NAMES):
        _label(sheet, (230 + i * 190, 10), st, (255, 220, 140))
    y = 34
    for name, w, h, k in rows:
        _label(sheet, (10, y + h * k / 2 - 8), '%s  %dx%d' % (name, w, h))
        x = 230
        for st in STATE_NAMES:
            img = _load('skin/buttons/%s_%s.png' % (name, st))
            if k != 1:
                img = img.resize((w * k, h * k), Image.NEAREST)
            sheet.alpha_composite(img, (x, int(y)))
            x += max(w * k + 24, 190)
        y += h * k + 22
    return sheet.crop((0, 0, min(width, 230 + 4 * 190 + 200), height))


def preview_login():
    c = _load('skin/login/window.png')
    _put(c, 'skin/login/background1.png', (0, 71))
    _put(c, 'skin/login/panel.png', (856, 168))
    _put(c, 'skin/login/logo.png', (1, 2))
    _put(c, 'skin/buttons/officialSite_normal.png', (33, 0))
    _put(c, 'skin/login/topbar.png', (1010, 23))
    _put(c, 'skin/login/topicon.png', (1218, 6))
    _put(c, 'skin/buttons/close_normal.png', (1247, 6))
    _put(c, 'skin/buttons/login_normal.png', (923, 494))
    _put(c, 'skin/buttons/register_hover.png', (922, 548))
    _put(c, 'skin/buttons/checkChecked_normal.png', (891, 447))
    _put(c, 'skin/buttons/checkUnchecked_normal.png', (988, 448))
    _sample_text(c, (500, 27), '公告：欢迎使用 Tovalin，祝各位召唤师上分顺利！', (240, 220, 170))
    _sample_text(c, (898, 322), 'summoner01', (230, 230, 230))
    _sample_text(c, (898, 401), '********', (230, 230, 230))
    _sample_text(c, (27, 726), '唯一客服QQ：10001', (220, 200, 150), 13)
    _sample_text(c, (27, 748), '客服不会主动联系您，请勿上当受骗！', (220, 200, 150), 13)
    _sample_text(c, (1120, 728), '本软件为永久免费软件', (220, 200, 150), 13)
    return c


def preview_main():
    c = _load('skin/main/window.png')
    c.alpha_composite(_load('skin/main/frameA.png').crop((0, 0, 1250, 702)), (9, 26))
    _put(c, 'skin/main/tipStrip.png', (8, 24))
    _put(c, 'skin/main/accountPanel.png', (40, 72))
    _put(c, 'skin/main/recommendPanel.png', (75, 193))
    _put(c, 'skin/main/adPanel.png', (30, 522))
    _put(c, 'skin/main/boardPanel.png', (525, 28))
    _put(c, 'skin/main/decor17.png', (467, 296))
    for tile, (x, y, w, h), hdr, hx in (('bj2', (578, 254, 625, 378), 'boardHeader', 578),
                                        ('bj1', (121, 240, 322, 224), 'recommendHeader', 120),
                                        ('bj3', (71, 566, 407, 130), 'adHeader', 71)):
        t = Image.open(os.path.join(ASSETS, 'picture', tile + '.bmp')).convert('RGBA')
        area = Image.new('RGBA', (w, h))
        tw, th = t.size
        for ty in range(h - th * ((h + th - 1) // th), h, th):
            for tx in range(0, w, tw):
                area.paste(t, (tx, ty))
        c.alpha_composite(area, (x, y))
        _put(c, 'skin/main/%s.png' % hdr, (hx, y))
    rows = [('艾欧尼亚', '钻石1', '中单', '123456789', '暗夜猎手', '稳定上分，可双排'),
            ('黑色玫瑰', '黄金3', '打野', '987654321', '疾风剑豪', '晚上在线')]
    for i, r in enumerate(rows):
        y = 254 + 25 + i * 39 + 12
        for (x0, x1), v in zip(((578, 648), (648, 718), (718, 788), (788, 918), (918, 1058), (1058, 1203)), r):
            f = F('hei', 14)
            tw = f.getlength(v)
            _sample_text(c, (x0 + (x1 - x0 - tw) / 2, y), v, (0, 0, 0), 14, bold=True)
    _sample_text(c, (150, 240 + 25 + 12), '暗夜猎手', (0, 0, 0), 14, bold=True)
    _sample_text(c, (75, 566 + 25 + 12), '英雄联盟主播招募，点击了解', (255, 255, 255), 14, bold=True)
    _sample_text(c, (24, 42), '小提示：每天签到可领取排位币！', (240, 220, 170), 14)
    _sample_text(c, (71, 95), '欢迎您回来：', (240, 220, 170), 14)
    _sample_text(c, (160, 92), 'summoner01', (255, 255, 255), 14)
    _sample_text(c, (323, 97), '您拥有排位币：120币', (120, 230, 220), 13)
    _sample_text(c, (79, 120), '您已发布：', (240, 220, 170), 13)
    _put(c, 'skin/buttons/publish_normal.png', (542, 107))
    _put(c, 'skin/buttons/checkInAvailable_normal.png', (720, 108))
    _sample_text(c, (763, 137), '点击签到', (255, 255, 255), 18, bold=True)
    _put(c, 'skin/buttons/recommend_hover.png', (893, 108))
    _put(c, 'skin/buttons/refresh_normal.png', (1067, 108))
    _put(c, 'skin/buttons/firstPage_normal.png', (802, 636))
    _put(c, 'skin/buttons/prevPage_disabled.png', (844, 636))
    _put(c, 'skin/main/pageIndicator.png', (877, 636))
    _sample_text(c, (903, 644), '1/3', (255, 240, 200), 14)
    _put(c, 'skin/buttons/nextPage_normal.png', (955, 635))
    _put(c, 'skin/buttons/lastPage_normal.png', (995, 635))
    _put(c, 'skin/buttons/search_normal.png', (1045, 635))
    _sample_text(c, (628, 648), '一共有21条数据！', (240, 220, 170), 13)
    _put(c, 'skin/buttons/animToggle_normal.png', (1193, 20))
    _put(c, 'skin/buttons/minimise_normal.png', (1217, 20))
    _put(c, 'skin/buttons/close_normal.png', (1244, 20))
    return c


def _keyed(rel, key):
    img = _load(rel)
    px = img.load()
    w, h = img.size
    for y in range(h):
        for x in range(w):
            if px[x, y][:3] == key:
                px[x, y] = (255, 0, 255, 255)
    return img


def preview_windows():
    c = Image.new('RGBA', (1800, 1400), (40, 44, 52, 255))
    cs = _keyed('skin/closeSettings/shape.png', (255, 255, 255))
    _put_img = lambda img, xy: c.alpha_composite(img, xy)
    _put_img(cs, (20, 20))
    c.alpha_composite(_load('skin/buttons/confirm_normal.png'), (20 + 124, 20 + 44))
    for i, t in enumerate(('最小化置托盘', '注销', '完全关闭退出')):
        _sample_text(c, (20 + 44, 20 + 24 + i * 22), t, (240, 225, 190), 12)
    x = 20
    for name, btn, close in (('register', ('registerConfirm', 224, 432), (323, 61)),
                             ('recover', ('recoverConfirm', 232, 432), (327, 69))):
        img = _keyed('skin/%s/shape.png' % name, (0, 0, 0))
        img.alpha_composite(_load('skin/buttons/%s_normal.png' % btn[0]), btn[1:])
        img.alpha_composite(_load('skin/buttons/closeSmall_normal.png'), close)
        _sample_text(img, (78, 172), '注册账号：' if name == 'register' else '找回账号：', (240, 225, 190), 14)
        c.alpha_composite(img, (x, 150))
        x += 400
    s = _keyed('skin/search/shape.png', (0, 0, 0))
    s.alpha_composite(_load('skin/buttons/search_normal.png'), (392, 53))
    s.alpha_composite(_load('skin/buttons/close_normal.png'), (432, 24))
    _sample_text(s, (30, 27), '所在服务器:', (240, 225, 190), 13)
    c.alpha_composite(s, (260, 20))
    p = _keyed('skin/publish/shape.png', (0, 0, 0))
    p.alpha_composite(_load('skin/buttons/publishSubmit_normal.png'), (352, 128))
    p.alpha_composite(_load('skin/buttons/closeSmall_normal.png'), (544, 56))
    for i in range(5):
        p.alpha_composite(_load('skin/buttons/sample%d_normal.png' % (i + 1)), (436, 211 + 24 * i))
    _sample_text(p, (128, 51), '所在服务器:', (240, 225, 190), 13)
    c.alpha_composite(p, (820, 150))
    wv = _keyed('skin/webView/background.png', (0, 0, 0))
    wv.alpha_composite(_load('skin/buttons/close_normal.png'), (629, 38))
    c.alpha_composite(wv, (20, 770))
    a = _load('skin/agreement/window.png')
    a.alpha_composite(_load('skin/agreement/header.png'), (31, 0))
    f = _load('skin/agreement/footer.png')
    a.alpha_composite(f.crop((0, 0, 444, 79)), (36, 514))
    a.alpha_composite(_load('skin/buttons/agree_normal.png'), (64, 536))
    a.alpha_composite(_load('skin/buttons/decline_normal.png'), (378, 536))
    for i, t in enumerate(('                欢迎使用Tovalin软件', '', '一、请你务必接受以下几点义务：', '',
                           '1.请勿利用软件发布代练、淘宝等广告信息。')):
        _sample_text(a, (59, 94 + i * 17), t, (235, 225, 200), 13)
    c.alpha_composite(a, (720, 770))
    dt = _load('skin/detail/background.png')
    dt.alpha_composite(_load('skin/buttons/lookup_normal.png'), (304, 96))
    dt.alpha_composite(_load('skin/buttons/chatQq_normal.png'), (304, 174))
    dt.alpha_composite(_load('skin/buttons/detailClose_normal.png'), (445, 2))
    _sample_text(dt, (48, 106), '服务器：', (240, 225, 190), 13)
    _sample_text(dt, (132, 106), '艾欧尼亚', (255, 255, 255), 13)
    c.alpha_composite(dt, (1250, 770))
    c.alpha_composite(_load('skin/update/side.png'), (1450, 150))
    c.alpha_composite(_load('skin/icons/app.png'), (1610, 150))
    c.alpha_composite(_load('skin/icons/tray.png'), (1690, 150))
    c.alpha_composite(_load('skin/main/decor17.png'), (1740, 150))
    c.alpha_composite(_load('skin/login/topbar.png'), (1450, 420))
    c.alpha_composite(_load('skin/login/topicon.png'), (1750, 420))
    c.alpha_composite(_load('skin/main/pageIndicator.png'), (1450, 480))
    c.alpha_composite(_load('skin/main/tipStrip.png'), (760, 20))
    return c


def preview_frames():
    c = Image.new('RGB', (1290, 1040), (30, 30, 30))
    for i in range(4):
        f = Image.open(os.path.join(ASSETS, 'skin/login/background%d.png' % (i + 1))).resize((640, 323))
        c.paste(f, ((i % 2) * 645, (i // 2) * 328))
    for i, t in enumerate('ABC'):
        f = Image.open(os.path.join(ASSETS, 'skin/main/frame%s.png' % t)).resize((424, 243))
        c.paste(f, (i * 430, 660))
    return c


def make_preview():
    os.makedirs(PREVIEW, exist_ok=True)
    preview_buttons().save(os.path.join(PREVIEW, 'buttons.png'))
    preview_login().convert('RGB').save(os.path.join(PREVIEW, 'login.png'))
    preview_main().convert('RGB').save(os.path.join(PREVIEW, 'main.png'))
    preview_windows().convert('RGB').save(os.path.join(PREVIEW, 'windows.png'))
    preview_frames().save(os.path.join(PREVIEW, 'frames.png'))


if __name__ == '__main__':
    if '--preview-only' not in sys.argv:
        for K in (1, 2):
            build()
        write_qrc()
        write_manifest()
    if '--preview' in sys.argv or '--preview-only' in sys.argv:
        make_preview()
