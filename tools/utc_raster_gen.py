#!/usr/bin/env python3
"""Writes the stand-in raster of standard-time offsets from UTC.

Usage: tools/utc_raster_gen.py <input folder> <output.zlib>

    tools/utc_raster_gen.py <data sets>/utc-raster resources/utc/utc_offsets.zlib

A STAND-IN, NOT A TIME-ZONE MAP. No published raster of time-zone areas is
at hand, so this one is built from country borders and zone points:

  countries-10m.json  Natural Earth 1:10m admin-0 countries as TopoJSON, from
                      the world-atlas npm package 2.0.2 (public domain; ISO
                      3166-1 numeric ids)
  iso_3166-1.json     Debian's iso-codes 4.15.0, mapping numeric ids to
                      alpha-2 codes
  zone1970.tab        tzdata 2025b: each zone's countries and its principal
                      point

The zone offsets themselves come from the same tzdata release through
Python's zoneinfo (the system's zone files): a zone's standard offset is the
smaller of its UTC offsets at noon UTC on 15 January and 15 July 2025, so
daylight saving never counts, in either hemisphere.

Rules:
  - a land cell takes the offset of the zone point nearest to it (on the
    sphere) among the points of its own country; a polygon without a country
    code, or of a country that has no zone point, takes the nearest zone
    point of any country;
  - a sea cell, and the first and last rows, take the nautical zone,
    round(longitude / 15), except that the band from 172.5 W to 180 is +12;
  - a cell is land when its centre lies inside a country (even-odd rule along
    the cell's row); a cell whose centre no country covers is land too when
    a country's border passes through it or one of its eight neighbours (the
    border sampled at least twice per cell). That keeps islands smaller than
    a cell and gives every coast a margin of one cell, less than the
    12-nautical-mile territorial sea that keeps the land's time (a cell is
    at most 0.08 degrees of longitude by 0.16 degrees of latitude), so that
    a coastal town whose coordinates fall just offshore at this resolution
    reads its country's offset.

Where a country spans zones, the nearest-point rule draws straight
boundaries between zone points rather than the real borders, so the raster
is right near zone points and can be a zone off near real boundaries.

Raster: 4500 columns x 3298 rows, stored column after column (cell (x, y)
is byte x * 3298 + y). Column x covers longitudes from (x - 2101.0553750000004)
/ 12.5 degrees eastwards over 0.08 degrees (one full turn, wrapping at 180);
rows follow the Miller projection, v = ln(tan(pi/4 + 0.4 phi)) *
894.867923649741 + 1649.0000000000002, row 0 at the south pole. A byte b
means (b - 126) / 8 hours. The output is one zlib stream (level 9).

Standard library only. Regions of one country's zone are filled in runs
along each row: the nearest point is searched at the ends of a run and the
run is split only where the ends disagree, so the whole raster takes tens of
seconds rather than a search per cell.
"""

import array
import datetime
import json
import math
import os
import sys
import zlib
import zoneinfo

COLUMNS = 4500
ROWS = 3298
COLUMNS_PER_DEGREE = 12.5
COLUMN_ORIGIN = 2101.0553750000004
ROW_SCALE = 894.867923649741
ROW_ORIGIN = 1649.0000000000002
ZERO_CODE = 126
STEPS_PER_HOUR = 8
YEAR = 2025
# A run longer than this is always split, so a zone region that a row enters
# and leaves between the ends of a run is not missed.
LONGEST_UNCHECKED_RUN = 32


def column_longitude(x):
    """Longitude of the centre of column x, in [-180, 180)."""
    lon = (x + 0.5 - COLUMN_ORIGIN) / COLUMNS_PER_DEGREE
    return (lon + 180.0) % 360.0 - 180.0


def row_latitude(y):
    """Latitude of the centre of row y, in degrees."""
    v = (y + 0.5 - ROW_ORIGIN) / ROW_SCALE
    return math.degrees((math.atan(math.exp(v)) - math.pi / 4) / 0.4)


def row_coordinate(lat):
    lat = max(-89.999999, min(89.999999, lat))
    return math.log(math.tan(math.radians(lat) * 0.4 + math.pi / 4)) * ROW_SCALE + ROW_ORIGIN


def nautical_code(lon):
    if lon < -172.5:
        hours = 12
    else:
        hours = math.floor(lon / 15.0 + 0.5)
    return ZERO_CODE + hours * STEPS_PER_HOUR


def read_arcs(topology):
    """Decoded arcs of a quantised TopoJSON topology, as (lon, lat) lists."""
    (sx, sy), (tx, ty) = topology["transform"]["scale"], topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def country_arcs(geometry):
    """Indices of every arc of a geometry's rings (direction does not matter
    for the even-odd fill)."""
    if geometry["type"] == "Polygon":
        polygons = [geometry["arcs"]]
    elif geometry["type"] == "MultiPolygon":
        polygons = geometry["arcs"]
    else:
        return []
    return [a if a >= 0 else ~a for polygon in polygons for ring in polygon for a in ring]


def arc_crossings(points):
    """Where an arc crosses the centre line of each row: {row: [longitudes]}."""
    crossings = {}
    for (lon0, lat0), (lon1, lat1) in zip(points, points[1:]):
        if lat0 == lat1:
            continue
        v0, v1 = row_coordinate(lat0), row_coordinate(lat1)
        low, high = min(v0, v1), max(v0, v1)
        # Rows whose centre v = y + 0.5 lies in [low, high).
        first = max(0, math.ceil(low - 0.5))
        last = min(ROWS - 1, math.ceil(high - 0.5) - 1)
        for y in range(first, last + 1):
            lat = row_latitude(y)
            t = (lat - lat0) / (lat1 - lat0)
            crossings.setdefault(y, []).append(lon0 + t * (lon1 - lon0))
    return crossings


def column_span(lon_a, lon_b):
    """Columns whose centres lie in [lon_a, lon_b], as wrapped indices."""
    ua = lon_a * COLUMNS_PER_DEGREE + COLUMN_ORIGIN
    ub = lon_b * COLUMNS_PER_DEGREE + COLUMN_ORIGIN
    first, last = math.ceil(ua - 0.5), math.floor(ub - 0.5)
    return [x % COLUMNS for x in range(first, last + 1)]


def border_cells(points):
    """Cells an arc passes through (sampled at least twice per cell) and
    their eight neighbours."""
    cells = set()
    for (lon0, lat0), (lon1, lat1) in zip(points, points[1:]):
        v0, v1 = row_coordinate(lat0), row_coordinate(lat1)
        du = (lon1 - lon0) * COLUMNS_PER_DEGREE
        steps = 1 + math.ceil(2 * max(abs(du), abs(v1 - v0)))
        for i in range(steps + 1):
            t = i / steps
            y = math.floor(v0 + t * (v1 - v0))
            x = column_of(lon0 + t * (lon1 - lon0))
            for dy in (-1, 0, 1):
                if 0 < y + dy < ROWS - 1:
                    for dx in (-1, 0, 1):
                        cells.add(((x + dx) % COLUMNS, y + dy))
    return cells


def column_of(lon):
    return math.floor(lon * COLUMNS_PER_DEGREE + COLUMN_ORIGIN) % COLUMNS


def standard_offset(zone):
    tz = zoneinfo.ZoneInfo(zone)
    offsets = []
    for month in (1, 7):
        moment = datetime.datetime(YEAR, month, 15, 12, tzinfo=datetime.timezone.utc)
        offsets.append(moment.astimezone(tz).utcoffset().total_seconds() / 3600.0)
    return min(offsets)


def read_zone_points(path):
    """{alpha-2: [(unit vector, code)]} and the list of every point."""
    by_country, every = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            codes, coordinates, zone = fields[0], fields[1], fields[2]
            split = max(coordinates.rfind("+"), coordinates.rfind("-"))
            lat, lon = iso6709(coordinates[:split]), iso6709(coordinates[split:])
            offset = standard_offset(zone)
            code = ZERO_CODE + round(offset * STEPS_PER_HOUR)
            point = (unit_vector(lat, lon), code)
            every.append(point)
            for country in codes.split(","):
                by_country.setdefault(country, []).append(point)
    return by_country, every


def iso6709(text):
    """ISO 6709 +DDMM[SS] or +DDDMM[SS] into degrees."""
    sign = -1.0 if text[0] == "-" else 1.0
    digits = text[1:]
    degree_digits = 2 if len(digits) in (4, 6) else 3
    degrees = int(digits[:degree_digits])
    minutes = int(digits[degree_digits:degree_digits + 2])
    seconds = int(digits[degree_digits + 2:] or 0)
    return sign * (degrees + minutes / 60.0 + seconds / 3600.0)


def unit_vector(lat, lon):
    phi, lam = math.radians(lat), math.radians(lon)
    return (math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi))


def nearest_code(points, cell):
    best, best_dot = None, -2.0
    for (px, py, pz), code in points:
        dot = px * cell[0] + py * cell[1] + pz * cell[2]
        if dot > best_dot:
            best, best_dot = code, dot
    return best


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: utc_raster_gen.py <input folder> <output.zlib>")
    folder, output = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "countries-10m.json"), encoding="utf-8") as f:
        topology = json.load(f)
    with open(os.path.join(folder, "iso_3166-1.json"), encoding="utf-8") as f:
        alpha2 = {c["numeric"]: c["alpha_2"] for c in json.load(f)["3166-1"]}
    zones, every_zone = read_zone_points(os.path.join(folder, "zone1970.tab"))

    arcs = read_arcs(topology)
    crossings_of_arc = {}
    # owner[y][x]: index of the country covering the cell, or -1 for sea.
    owner = [array.array("h", [-1]) * COLUMNS for _ in range(ROWS)]
    countries = []
    for geometry in topology["objects"]["countries"]["geometries"]:
        code = alpha2.get(geometry.get("id", ""), None)
        countries.append(zones.get(code) or every_zone)
    # Borders first, so that a country covering a cell's centre wins.
    for index, geometry in enumerate(topology["objects"]["countries"]["geometries"]):
        for a in country_arcs(geometry):
            for x, y in border_cells(arcs[a]):
                owner[y][x] = index
    for index, geometry in enumerate(topology["objects"]["countries"]["geometries"]):
        rows = {}
        for a in country_arcs(geometry):
            if a not in crossings_of_arc:
                crossings_of_arc[a] = arc_crossings(arcs[a])
            for y, lons in crossings_of_arc[a].items():
                rows.setdefault(y, []).extend(lons)
        for y, lons in rows.items():
            if y == 0 or y == ROWS - 1:
                continue
            lons.sort()
            for a, b in zip(lons[0::2], lons[1::2]):
                for x in column_span(a, b):
                    owner[y][x] = index

    nautical = [nautical_code(column_longitude(x)) for x in range(COLUMNS)]
    raster = bytearray(COLUMNS * ROWS)
    for y in range(ROWS):
        lat = row_latitude(y)
        row = owner[y]
        x = 0
        while x < COLUMNS:
            country = row[x]
            end = x + 1
            while end < COLUMNS and row[end] == country:
                end += 1
            if country < 0 or y == 0 or y == ROWS - 1:
                for c in range(x, end):
                    raster[c * ROWS + y] = nautical[c]
            else:
                fill_run(raster, y, lat, x, end, countries[country])
            x = end
    with open(output, "wb") as f:
        f.write(zlib.compress(bytes(raster), 9))


def fill_run(raster, y, lat, first, end, points):
    """Fills columns [first, end) of row y with the nearest zone point's code."""
    if len({code for _, code in points}) == 1:
        code = points[0][1]
        for c in range(first, end):
            raster[c * ROWS + y] = code
        return
    cell = lambda c: unit_vector(lat, column_longitude(c))
    stack = [(first, end - 1, nearest_code(points, cell(first)), nearest_code(points, cell(end - 1)))]
    while stack:
        a, b, code_a, code_b = stack.pop()
        if code_a == code_b and b - a <= LONGEST_UNCHECKED_RUN:
            for c in range(a, b + 1):
                raster[c * ROWS + y] = code_a
            continue
        if b - a <= 1:
            raster[a * ROWS + y] = code_a
            raster[b * ROWS + y] = code_b
            continue
        m = (a + b) // 2
        code_m = nearest_code(points, cell(m))
        stack.append((a, m, code_a, code_m))
        stack.append((m, b, code_m, code_b))


if __name__ == "__main__":
    main()
