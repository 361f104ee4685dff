#!/usr/bin/python3
"""Reads an exported metadata file as its engine or editor would, with a
reader of its own (Tiled itself for .tsx; json, xml and a small parser of
Godot's text resources otherwise), and prints what it found, one fact a
line, for the tests to compare with the cut:

    image PATH W H          the sheet, resolved to an absolute path (W H: as
                            the reader loaded it, Tiled only; else - -)
    cell N X Y W H FILE     a cell by number (FILE: its resolved path or name;
                            X Y are - where the format has no place)
    tag NAME FROM TO        an animation / tag over frames FROM..TO (indices)
    value KEY VALUE         anything else worth checking
    skip WHY                the reader is missing

Usage: export_readers.py FORMAT FILE [RES_ROOT]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def resolve(base_dir, ref, res_root=None):
    if ref.startswith('res://'):
        return os.path.normpath(os.path.join(res_root, ref[len('res://'):]))
    return os.path.normpath(os.path.join(base_dir, ref))


def tiled_json(path):
    """Tiled opens the .tsx and writes what it read as JSON."""
    if not shutil.which('tiled'):
        print('skip Tiled is not installed (Debian package tiled)')
        sys.exit(0)
    with tempfile.TemporaryDirectory() as tmp:
        # Beside the .tsx, so that paths in it stay relative the same way.
        out = os.path.join(os.path.dirname(path), '.read-%d.json' % os.getpid())
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', XDG_RUNTIME_DIR=tmp, HOME=tmp)
        try:
            r = subprocess.run(['tiled', '--export-tileset', 'json', path, out], env=env,
                               capture_output=True, text=True, timeout=120)
            if r.returncode != 0 or not os.path.exists(out):
                raise SystemExit('tiled failed: %s %s' % (r.stdout, r.stderr))
            with open(out) as f:
                return json.load(f)
        finally:
            if os.path.exists(out):
                os.remove(out)


def read_tiled(path, base):
    t = tiled_json(path)
    image = resolve(base, t['image'])
    print('image', image, t['imagewidth'], t['imageheight'])
    print('value transparentcolor', t.get('transparentcolor', '-'))
    for key in ('tilewidth', 'tileheight', 'margin', 'spacing', 'columns', 'tilecount'):
        print('value', key, t[key])
    tw, th, m, s, cols = t['tilewidth'], t['tileheight'], t['margin'], t['spacing'], t['columns']
    # Tiled's own layout of a tileset image: row by row from the margin.
    for i in range(t['tilecount']):
        x, y = m + (i % cols) * (tw + s), m + (i // cols) * (th + s)
        print('cell', i, x, y, tw, th, '-')


def read_tiled_collection(path, base):
    t = tiled_json(path)
    print('image - - -')
    for key in ('tilecount', 'columns'):
        print('value', key, t[key])
    for tile in t.get('tiles', []):
        print('cell', tile['id'], '-', '-', tile['imagewidth'], tile['imageheight'], resolve(base, tile['image']))


def read_json(path, base, aseprite):
    with open(path, encoding='utf-8') as f:
        d = json.load(f)
    meta = d['meta']
    print('image', resolve(base, meta['image']), '- -')
    for key in ('app', 'version', 'format', 'scale'):
        print('value', key, meta[key])
    print('value size', '%dx%d' % (meta['size']['w'], meta['size']['h']))
    frames = d['frames']
    items = [(f['filename'], f) for f in frames] if isinstance(frames, list) else list(frames.items())
    for k, (name, f) in enumerate(items):
        r, src, size = f['frame'], f['spriteSourceSize'], f['sourceSize']
        assert f['rotated'] is False and f['trimmed'] is False, name
        assert (src['x'], src['y'], src['w'], src['h']) == (0, 0, r['w'], r['h']), name
        assert (size['w'], size['h']) == (r['w'], r['h']), name
        if aseprite:
            print('value duration%d' % k, f['duration'])
        print('cell', k, r['x'], r['y'], r['w'], r['h'], name)
    for tag in meta.get('frameTags', []):
        assert tag['direction'] == 'forward'
        print('tag', tag['name'], tag['from'], tag['to'])


def godot_sections(path):
    """[header attrs] sections of a Godot text resource with their
    key = value lines; a value may run over several lines."""
    sections = []
    with open(path, encoding='utf-8') as f:
        text = f.read()
    for block in re.split(r'^(?=\[)', text, flags=re.M):
        if not block.strip():
            continue
        head, _, body = block.partition('\n')
        m = re.match(r'\[(\w+)(.*)\]$', head.strip())
        assert m, head
        attrs = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', m.group(2)))
        values, key = {}, None
        for line in body.split('\n'):
            kv = re.match(r'^([\w:/]+) = (.*)$', line)
            if kv:
                key = kv.group(1)
                values[key] = kv.group(2)
            elif key and line.strip():
                values[key] += '\n' + line
        sections.append((head.strip(), attrs, values))
    return sections


def unquote(s):
    return json.loads(s)


def vec(s):
    m = re.match(r'Vector2i\((-?\d+), (-?\d+)\)$', s)
    assert m, s
    return int(m.group(1)), int(m.group(2))


def godot_texture(sections, base, res_root):
    ext = [a for h, a, v in sections if h.startswith('[ext_resource')]
    assert len(ext) == 1 and unquote(ext[0]['type']) == 'Texture2D'
    print('image', resolve(base, unquote(ext[0]['path']), res_root), '- -')
    return unquote(ext[0]['id'])


def read_godot_tileset(path, base, res_root):
    sections = godot_sections(path)
    assert sections[0][0].startswith('[gd_resource type="TileSet"'), sections[0][0]
    tex = godot_texture(sections, base, res_root)
    atlas = [v for h, a, v in sections if 'TileSetAtlasSource' in h][0]
    assert atlas['texture'] == 'ExtResource("%s")' % tex
    (mx, my), (sx, sy) = vec(atlas['margins']), vec(atlas['separation'])
    w, h = vec(atlas['texture_region_size'])
    print('value margins %d,%d' % (mx, my))
    print('value separation %d,%d' % (sx, sy))
    resource = [v for h, a, v in sections if h == '[resource]'][0]
    print('value tile_size %d,%d' % vec(resource['tile_size']))
    # Godot's atlas layout: margins, then regions with separation between.
    for key in atlas:
        m = re.match(r'^(\d+):(\d+)/0$', key)
        if m:
            c, r = int(m.group(1)), int(m.group(2))
            print('cell', '%d,%d' % (c, r), mx + c * (w + sx), my + r * (h + sy), w, h, '-')


def read_godot_spriteframes(path, base, res_root):
    sections = godot_sections(path)
    assert sections[0][0].startswith('[gd_resource type="SpriteFrames"'), sections[0][0]
    steps = int(re.search(r'load_steps=(\d+)', sections[0][0]).group(1))
    tex = godot_texture(sections, base, res_root)
    regions = {}
    for h, a, v in sections:
        if 'AtlasTexture' in h:
            assert v['atlas'] == 'ExtResource("%s")' % tex
            m = re.match(r'Rect2\((\d+), (\d+), (\d+), (\d+)\)$', v['region'])
            regions[unquote(a['id'])] = tuple(int(g) for g in m.groups())
    assert steps == len(regions) + 2, (steps, len(regions))
    resource = [v for h, a, v in sections if h == '[resource]'][0]
    # The animations are a Godot array of dictionaries: JSON but for
    # SubResource(...) and &"string names".
    text = re.sub(r'SubResource\("([^"]*)"\)', r'"\1"', resource['animations']).replace('&"', '"')
    k = 0
    for anim in json.loads(text):
        first = k
        for frame in anim['frames']:
            x, y, w, h = regions[frame['texture']]
            assert frame['duration'] == 1.0
            print('cell', k, x, y, w, h, frame['texture'])
            k += 1
        print('tag', anim['name'], first, k - 1)
        print('value speed', anim['speed'])
        print('value loop', anim['loop'])


def read_libgdx(path, base):
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    page, k, region = None, 0, None
    fields = {}

    def flush():
        nonlocal k
        if region is None:
            return
        x, y = fields['xy']
        w, h = fields['size']
        assert fields['orig'] == [w, h] and fields['offset'] == [0, 0] and fields['rotate'] == 'false', region
        print('cell', k, x, y, w, h, region)
        print('value index%d' % k, fields['index'][0])
        k += 1

    for line in lines:
        if not line.strip():
            continue
        if ':' in line:
            key, _, value = line.strip().partition(':')
            parts = [p.strip() for p in value.split(',')]
            fields[key] = [int(p) for p in parts] if all(re.match(r'^-?\d+$', p) for p in parts) else value.strip()
            if region is None and key in ('size', 'format', 'filter', 'repeat'):
                print('value page-%s %s' % (key, value.strip()))
        elif page is None:
            page = line.strip()
            print('image', resolve(base, page), '- -')
        else:
            flush()
            region, fields = line.strip(), {}
    flush()


def main():
    fmt, path = sys.argv[1], sys.argv[2]
    res_root = sys.argv[3] if len(sys.argv) > 3 else None
    base = os.path.dirname(os.path.abspath(path))
    if fmt == 'tiled':
        read_tiled(path, base)
    elif fmt == 'tiled-collection':
        read_tiled_collection(path, base)
    elif fmt in ('texturepacker', 'texturepacker-array', 'aseprite'):
        read_json(path, base, fmt == 'aseprite')
    elif fmt == 'godot-tileset':
        read_godot_tileset(path, base, res_root)
    elif fmt == 'godot-spriteframes':
        read_godot_spriteframes(path, base, res_root)
    elif fmt == 'libgdx':
        read_libgdx(path, base)
    else:
        raise SystemExit('unknown format ' + fmt)


if __name__ == '__main__':
    main()
