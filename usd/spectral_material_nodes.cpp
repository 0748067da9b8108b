// The native nodes of a spectral preview surface. The material node takes
// what the preview surface gives it; the tabulated spectra then drive it
// through a "spectrum" node (its colour) and a "complexIor" node (its
// optical constants), and a dielectric with all three film grids gets a
// "thinFilm" whose index follows a second "complexIor" holding them.

#include "usd/spectral_material.h"

#include "core/containers/tq_bufref.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/importer_usd.h"

namespace tq::quelt_sdk {

namespace {

// Roughness is a fraction in USD and a percentage on the material.
constexpr double percentPerUnit = 100.0;

// The points as the inputs expect them. The input copies the elements, so
// the view need not outlive the assignment.
BufRef pointsBuffer(SpectralSamples const& samples)
{
    BufRef view;
    view.ptr = samples.points.size() ? const_cast<math::Vec2d*>(samples.points.data()) : nullptr;
    view.type = DataType::Vec2d;
    view.count = samples.points.size();
    view.stride = sizeof(math::Vec2d);
    view.offset = 0;
    view.takeOwnership = false;
    return view;
}

// The listing of N and K that the "data" input shows: for reading only, the
// node takes its values from the buffers. Both blocks share the one header.
String indexListing(SpectralMaterialData const& data)
{
    StringIO text;
    text.printLn("%s", data.kind == SpectralKind::Conductor
                           ? "# This data will have no effect, as N/K data are embedded."
                           : "# This data will have no effect, as N/K data are directly embedded.");
    text.printLn("# ----------------");
    for (SpectralSamples const* samples : {&data.n, &data.k}) {
        text.printLn("w\tn");
        for (math::Vec2d const& point : samples->points)
            text.printLn("%s\t%s", String::format(point[0]).buf(), String::format(point[1]).buf());
        text.printLn("%s", "");
    }
    return String(text.buf());
}

struct Names {
    String base;
    String display;
};

// The spectrum drives the target colour input; for a dielectric it also
// fixes the static index, which the N/K step may link afterwards.
void addSpectrum(ImporterUsd& importer, Node& material, SpectralMaterialData const& data, Names const& names,
                 char const* target)
{
    Node spectrum = importer.findOrCreateNode(nullptr, String("spectrum"), names.base + "_spectrum",
                                              names.display + " Spectrum");
    spectrum[String("points")] = pointsBuffer(data.us);
    // The colour read below is the one Prep derives from the points.
    spectrum.nodePrep();
    if (data.kind == SpectralKind::Dielectric)
        material[String("ior")] = static_cast<double>(data.ior);
    Output const color = spectrum.output(String("outColor"));
    material[String(target)] = color.asRgba(nullptr);
    material[String(target)] |= color;
}

void addComplexIor(ImporterUsd& importer, Node& material, SpectralMaterialData const& data, Names const& names)
{
    Node ior = importer.findOrCreateNode(nullptr, String("complexIor"), names.base + "_ior", names.display + " (N/K)");
    if (data.kind == SpectralKind::Conductor) {
        // Read before the node has data or Prep: the value underneath only
        // has to be a colour, the link carries the constants to the renderer.
        Output const color = ior.output(String("outColor"));
        material[String("reflectance")] = color.asRgba(nullptr);
        material[String("reflectance")] |= color;
    } else {
        material[String("ior")] = static_cast<double>(data.ior);
        material[String("ior")] |= ior.output(String("outAverage"));
    }
    ior[String("type")] = "data";
    ior[String("iorN")] = pointsBuffer(data.n);
    ior[String("iorK")] = pointsBuffer(data.k);
    ior[String("data")] = indexListing(data);
}

// The column counts are widened with their sign; a present grid's is
// positive, so the unsigned value is the count itself.
unsigned long long columnCount(std::int32_t columns)
{
    return static_cast<unsigned long long>(static_cast<long long>(columns));
}

void addThinFilm(ImporterUsd& importer, Node& dielectric, SpectralMaterialData const& data, Names const& names)
{
    if (!data.erc.present || !data.irc.present || !data.tc.present)
        return;
    Node film = importer.findOrCreateNode(nullptr, String("thinFilm"), names.base + "_tf", names.display);
    Node filmIor = importer.findOrCreateNode(nullptr, String("complexIor"), names.base + "_tf_ior",
                                             names.display + " (ERC/IRC/TC)");
    double const ior = static_cast<double>(data.ior);
    // A value write keeps the link the N/K step may have made on "ior".
    dielectric[String("ior")] = ior;
    dielectric[String("thinFilm")] = film;
    film[String("ior")] = ior;
    film[String("ior")] |= filmIor.output(String("outAverage"));
    filmIor[String("type")] = "data";
    filmIor[String("data")] = "This data will have no effect, as ERC/IRC/TC data are directly embedded.";
    filmIor[String("ercCols")] = columnCount(data.ercColumns);
    filmIor[String("ircCols")] = columnCount(data.ircColumns);
    filmIor[String("tcCols")] = columnCount(data.tcColumns);
    filmIor[String("ercData")] = pointsBuffer(data.erc);
    filmIor[String("ircData")] = pointsBuffer(data.irc);
    filmIor[String("tcData")] = pointsBuffer(data.tc);
}

Node makeConductor(ImporterUsd& importer, SpectralMaterialData const& data, PreviewSurfaceInputs const& in,
                   Names const& names)
{
    Node conductor = importer.findOrCreateNode(nullptr, String("conductor"), names.base, names.display);
    setAndLink(conductor[String("reflectance")], in.diffuseColor.value, in.diffuseColor.connection, "outColor");
    setAndLink(conductor[String("roughness")], static_cast<double>(in.roughness.value) * percentPerUnit,
               in.roughness.connection, "outAverage");
    // A measured spectrum wins over the constants: one node drives the
    // reflectance, never both. A conductor takes no thin film.
    if (data.us.present)
        addSpectrum(importer, conductor, data, names, "reflectance");
    else if (data.n.present && data.k.present)
        addComplexIor(importer, conductor, data, names);
    return conductor;
}

Node makeDielectric(ImporterUsd& importer, SpectralMaterialData const& data, QueltAttributes const& quelt,
                    Names const& names)
{
    Node dielectric = importer.findOrCreateNode(nullptr, String("dielectric"), names.base, names.display);
    dielectric[String("dispersion")] = quelt.dispersion;
    dielectric[String("abbe")] = static_cast<double>(quelt.abbe);
    // The spectrum colours the transmission, N/K drive the index: a
    // dielectric takes both.
    if (data.us.present)
        addSpectrum(importer, dielectric, data, names, "transmittance");
    if (data.n.present && data.k.present)
        addComplexIor(importer, dielectric, data, names);
    addThinFilm(importer, dielectric, data, names);
    return dielectric;
}

} // namespace

Node makeSpectralMaterial(ImporterUsd& importer, SpectralMaterialData const& data, PreviewSurfaceInputs const& in,
                          QueltAttributes const& quelt, String const& baseName, String const& displayName)
{
    Names const names{baseName, displayName};
    if (data.kind == SpectralKind::Conductor)
        return makeConductor(importer, data, in, names);
    return makeDielectric(importer, data, quelt, names);
}

} // namespace tq::quelt_sdk
