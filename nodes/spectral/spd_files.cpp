// The reader of SPD texts. It runs when a node is prepared, on one thread
// per node, and keeps the rows as they come: no sorting, merging, scaling or
// range check, since the consumers of a spectrum interpolate it as given.

#include "nodes/spectral/spd_files.h"

#include "core/text/tq_stringvector.h"

bool loadSpdData(tq::String text, tq::ds::Vector<tq::math::Vec2d>& points, tq::String& unit)
{
    unit = tq::String("radiance");
    points = tq::ds::Vector<tq::math::Vec2d>();
    tq::StringVector const lines = text.replace('\t', ' ').split('\n', true);
    for (tq::String const& line : lines) {
        tq::StringVector const fields = line.split(' ', true);
        if (fields.size() != 2)
            continue;
        // A line ended by CR LF keeps its CR until here.
        tq::String const first = fields[0].trim();
        tq::String const second = fields[1].trim();
        if (first == "wl") {
            unit = second;
            continue;
        }
        double wavelength = 0.0;
        double value = 0.0;
        if (tq::String::parse(first, wavelength) && tq::String::parse(second, value))
            points.push_back(tq::math::Vec2d{wavelength, value});
    }
    return !points.empty();
}
