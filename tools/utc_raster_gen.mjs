#!/usr/bin/env node
// Writes the embedded raster of standard-time offsets from UTC.
//
// Usage: node tools/utc_raster_gen.mjs <folder where geo-tz is installed> <output.zlib>
//
//     mkdir /tmp/utc-raster && (cd /tmp/utc-raster && npm install geo-tz@8.1.10)
//     node tools/utc_raster_gen.mjs /tmp/utc-raster resources/utc/utc_offsets.zlib
//
// Run by hand; the build only embeds the committed output. It takes about
// 20 seconds (one zone lookup per cell, a microsecond or so each, the
// polygons near a column staying in geo-tz's cache).
//
// Licence of the output. The zone borders come from the time-zone polygons
// that the npm package geo-tz ships, built by the timezone-boundary-builder
// project from OpenStreetMap data: "Contains data from OpenStreetMap,
// (c) OpenStreetMap contributors, and timezone-boundary-builder, made
// available under the Open Database License (ODbL) 1.0"
// (https://opendatacommons.org/licenses/odbl/1-0/). The raster is a
// database derived from those boundaries: it carries the same notice
// (resources/utc/README.md and the licence document the library reports)
// and is offered under the ODbL too; this generator and the package version
// above are the means to rebuild it from the boundaries.
//
// Contents:
//   - a cell holds the standard offset of the zone that geo-tz finds at the
//     cell's centre; a zone's standard offset is the smaller of its UTC
//     offsets at noon UTC on 15 January and 15 July 2025, so daylight saving
//     never counts in either hemisphere (Node's Intl gives the offsets from
//     its own copy of the tz database, whose release is printed);
//   - where geo-tz finds no zone of a country (the open sea beyond the
//     territorial waters, land that no country claims), and in the first and
//     last rows, the cell holds the nautical zone round(longitude / 15), except
//     that the band from 172.5 W to 180 holds +12: there is no -12;
//   - where a centre lies on a border or in a disputed area and geo-tz gives
//     more than one zone, the first one it lists.
//
// Raster: 4500 columns x 3298 rows, stored column after column (cell (x, y)
// is byte x * 3298 + y). Column x covers longitudes from
// (x - 2101.0553750000004) / 12.5 degrees eastwards over 0.08 degrees (one
// full turn, wrapping at 180); rows follow the Miller projection,
// v = ln(tan(pi/4 + 0.4 phi)) * 894.867923649741 + 1649.0000000000002, row 0
// at the south pole. A byte b means (b - 126) / 8 hours. The output is one
// zlib stream (level 9), written to a temporary file and renamed into place.

import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'
import { createRequire } from 'node:module'

const COLUMNS = 4500
const ROWS = 3298
const COLUMNS_PER_DEGREE = 12.5
const COLUMN_ORIGIN = 2101.0553750000004
const ROW_SCALE = 894.867923649741
const ROW_ORIGIN = 1649.0000000000002
const ZERO_CODE = 126
const STEPS_PER_HOUR = 8
const YEAR = 2025
// The standard offsets a place on land may have; anything else means the
// zone data or the offset reading went wrong, and the raster is not written.
const LOWEST_OFFSET = -11
const HIGHEST_OFFSET = 14

function columnLongitude (x) {
  const lon = (x + 0.5 - COLUMN_ORIGIN) / COLUMNS_PER_DEGREE
  return ((lon + 180) % 360 + 360) % 360 - 180
}

function rowLatitude (y) {
  const v = (y + 0.5 - ROW_ORIGIN) / ROW_SCALE
  return (Math.atan(Math.exp(v)) - Math.PI / 4) / 0.4 * 180 / Math.PI
}

function nauticalCode (lon) {
  const hours = lon < -172.5 ? 12 : Math.floor(lon / 15 + 0.5)
  return ZERO_CODE + hours * STEPS_PER_HOUR
}

// The offset in hours that a "GMT+05:45"-style zone name stands for.
function parseOffset (name) {
  if (name === 'GMT') return 0
  const m = /^GMT([+-])(\d\d):(\d\d)(?::(\d\d))?$/.exec(name)
  if (!m) throw new Error(`unreadable offset ${name}`)
  const hours = Number(m[2]) + Number(m[3]) / 60 + Number(m[4] || 0) / 3600
  return m[1] === '-' ? -hours : hours
}

function standardOffset (zone) {
  const format = new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'longOffset' })
  const offsets = [0, 6].map(month => {
    const parts = format.formatToParts(new Date(Date.UTC(YEAR, month, 15, 12)))
    return parseOffset(parts.find(p => p.type === 'timeZoneName').value)
  })
  return Math.min(...offsets)
}

function main () {
  const [folder, output] = process.argv.slice(2)
  if (!folder || !output) {
    console.error('usage: node utc_raster_gen.mjs <folder where geo-tz is installed> <output.zlib>')
    process.exit(2)
  }
  const require = createRequire(path.resolve(folder) + path.sep)
  const { find } = require('geo-tz')
  const manifest = path.join(path.dirname(require.resolve('geo-tz')), '..', 'package.json')
  const version = JSON.parse(fs.readFileSync(manifest, 'utf8')).version
  console.log(`geo-tz ${version}, tz database ${process.versions.tz}`)

  const codes = new Map()
  const codeOf = (zone) => {
    let code = codes.get(zone)
    if (code === undefined) {
      const hours = standardOffset(zone)
      const steps = hours * STEPS_PER_HOUR
      if (steps !== Math.round(steps) || hours < LOWEST_OFFSET || hours > HIGHEST_OFFSET) {
        throw new Error(`${zone}: standard offset ${hours} h is not one the raster holds`)
      }
      code = ZERO_CODE + steps
      codes.set(zone, code)
    }
    return code
  }

  const raster = Buffer.alloc(COLUMNS * ROWS)
  const latitudes = Array.from({ length: ROWS }, (_, y) => rowLatitude(y))
  for (let x = 0; x < COLUMNS; ++x) {
    const lon = columnLongitude(x)
    const nautical = nauticalCode(lon)
    const base = x * ROWS
    raster[base] = nautical
    raster[base + ROWS - 1] = nautical
    for (let y = 1; y < ROWS - 1; ++y) {
      const zone = find(latitudes[y], lon)[0]
      raster[base + y] = zone === undefined || zone.startsWith('Etc/') ? nautical : codeOf(zone)
    }
    if (x % 250 === 0) console.log(`column ${x} of ${COLUMNS}`)
  }

  const packed = zlib.deflateSync(raster, { level: 9 })
  const temporary = `${output}.tmp`
  fs.writeFileSync(temporary, packed)
  fs.renameSync(temporary, output)
  console.log(`${codes.size} zones, ${packed.length} bytes written to ${output}`)
}

main()
