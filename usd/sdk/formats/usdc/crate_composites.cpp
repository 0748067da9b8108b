// Composite values of a binary layer: dictionaries, value cells, list ops,
// references, payloads and time samples. Every count is checked against the
// bytes left before anything is allocated for it.

#include "usd/sdk/formats/usdc/crate_values.h"

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_types.h"

namespace tq::usd::crate {

namespace {

constexpr std::uint64_t kCellSize = 2 * sizeof(std::uint64_t); // skip and rep, at least
constexpr std::uint64_t kReferenceSize = 2 * sizeof(std::uint32_t) + 3 * sizeof(double);
// What one decoded entry of a map takes, about: its node, key and value.
// Charged to the budget, which so bounds values that share nested data many
// times over (a dictionary whose entries all name one large dictionary, and
// so on down).
constexpr std::uint64_t kEntryCost = 96;

// List-op header bits, and the order the lists follow each other in the file.
constexpr std::uint8_t kIsExplicit = 0x01;
struct ListPart {
    std::uint8_t bit;
    SdfListOpType type;
};
constexpr ListPart kListParts[] = {
    {0x02, SdfListOpTypeExplicit}, {0x04, SdfListOpTypeAdded},   {0x20, SdfListOpTypePrepended},
    {0x40, SdfListOpTypeAppended}, {0x08, SdfListOpTypeDeleted}, {0x10, SdfListOpTypeOrdered},
};

} // namespace

VtValue Decoder::valueCell(Cursor& in)
{
    std::uint64_t const cell = in.tell();
    std::int64_t const skip = in.read<std::int64_t>();
    if (skip < 8 || static_cast<std::uint64_t>(skip) > in.end() - cell
        || in.end() - cell - static_cast<std::uint64_t>(skip) < sizeof(std::uint64_t))
        error(cell, "value cell with the skip " + std::to_string(skip));
    in.seek(cell + static_cast<std::uint64_t>(skip));
    ValueRep const rep{in.read<std::uint64_t>()};
    // The nested rep marks its own offset when it is out of line, so one that
    // points back at a value being decoded is seen as the loop it is.
    return value(rep);
}

VtDictionary Decoder::dictionary(Cursor& in)
{
    std::uint64_t const n = in.read<std::uint64_t>();
    in.needItems(n, sizeof(std::uint32_t) + kCellSize, "dictionary entries");
    chargeEntries(n * kEntryCost, in.tell());
    VtDictionary d;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t const keyAt = in.tell();
        std::string const& key = file_.string(in.read<std::uint32_t>(), where_, keyAt);
        VtValue v = valueCell(in);
        if (!d.insert({key, std::move(v)}).second)
            error(keyAt, "the dictionary key \"" + key + "\" appears twice");
    }
    return d;
}

SdfReference Decoder::reference(Cursor& in)
{
    std::uint64_t const itemAt = in.tell();
    in.need(kReferenceSize, "reference");
    std::string const& asset = file_.string(in.read<std::uint32_t>(), where_, itemAt);
    SdfPath const& prim = file_.path(in.read<std::uint32_t>(), where_, itemAt + 4);
    double const offset = in.read<double>();
    double const scale = in.read<double>();
    return SdfReference(asset, prim, SdfLayerOffset(offset, scale), dictionary(in));
}

SdfPayload Decoder::payload(Cursor& in)
{
    std::uint64_t const itemAt = in.tell();
    std::string const& asset = file_.string(in.read<std::uint32_t>(), where_, itemAt);
    SdfPath const& prim = file_.path(in.read<std::uint32_t>(), where_, itemAt + 4);
    SdfLayerOffset layerOffset;
    // Payloads carry a layer offset from version 0.8.0 on.
    if (file_.version().atLeast(0, 8)) {
        double const offset = in.read<double>();
        layerOffset = SdfLayerOffset(offset, in.read<double>());
    }
    return SdfPayload(asset, prim, layerOffset);
}

namespace {

template <class T, class ReadItem>
VtValue readListOp(Decoder& d, Cursor& in, std::uint64_t minItemSize, ReadItem readItem)
{
    std::uint64_t const at = in.tell();
    std::uint8_t const header = in.read<std::uint8_t>();
    if (header & 0x80)
        d.error(at, "list op header " + std::to_string(header));
    SdfListOp<T> op;
    for (ListPart const& part : kListParts) {
        if (!(header & part.bit))
            continue;
        std::uint64_t const n = in.read<std::uint64_t>();
        in.needItems(n, minItemSize, "list op items");
        d.chargeEntries(n * sizeof(T), at);
        std::vector<T> items;
        items.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i)
            items.push_back(readItem(in));
        op.SetItems(std::move(items), part.type);
    }
    // Explicit without items is the explicitly empty list.
    if ((header & kIsExplicit) && !op.IsExplicit())
        op.SetExplicitItems({});
    return VtValue(std::move(op));
}

} // namespace

VtValue Decoder::listOp(unsigned type, Cursor& in)
{
    auto const index = [](Cursor& c) { return c.read<std::uint32_t>(); };
    switch (type) {
    case kTokenListOp:
        return readListOp<TfToken>(*this, in, 4, [&](Cursor& c) { return file_.token(index(c), where_, c.tell() - 4); });
    case kStringListOp:
        return readListOp<std::string>(*this, in, 4,
                                       [&](Cursor& c) { return file_.string(index(c), where_, c.tell() - 4); });
    case kPathListOp:
        return readListOp<SdfPath>(*this, in, 4, [&](Cursor& c) { return file_.path(index(c), where_, c.tell() - 4); });
    case kReferenceListOp:
        return readListOp<SdfReference>(*this, in, kReferenceSize + 8, [&](Cursor& c) { return reference(c); });
    case kIntListOp: return readListOp<int>(*this, in, 4, [](Cursor& c) { return c.read<int>(); });
    case kInt64ListOp: return readListOp<std::int64_t>(*this, in, 8, [](Cursor& c) { return c.read<std::int64_t>(); });
    case kUIntListOp: return readListOp<unsigned>(*this, in, 4, [](Cursor& c) { return c.read<unsigned>(); });
    case kUInt64ListOp:
        return readListOp<std::uint64_t>(*this, in, 8, [](Cursor& c) { return c.read<std::uint64_t>(); });
    case kPayloadListOp: return readListOp<SdfPayload>(*this, in, 8, [&](Cursor& c) { return payload(c); });
    default: break;
    }
    return readListOp<VtValue>(*this, in, kCellSize, [&](Cursor& c) { return valueCell(c); });
}

VtValue Decoder::timeSamples(Cursor& in)
{
    std::uint64_t const start = in.tell();
    std::int64_t const a = in.read<std::int64_t>();
    if (a < 8 || static_cast<std::uint64_t>(a) > in.end() - start)
        error(start, "time samples with the skip " + std::to_string(a));
    in.seek(start + static_cast<std::uint64_t>(a));
    ValueRep const timesRep{in.read<std::uint64_t>()};
    std::uint64_t const valuesStart = in.tell();
    std::int64_t const b = in.read<std::int64_t>();
    if (b < 8 || static_cast<std::uint64_t>(b) > in.end() - valuesStart)
        error(valuesStart, "time sample values with the skip " + std::to_string(b));
    in.seek(valuesStart + static_cast<std::uint64_t>(b));

    VtValue const timesValue = value(timesRep);
    std::vector<double> times;
    if (timesValue.IsHolding<std::vector<double>>())
        times = timesValue.UncheckedGet<std::vector<double>>();
    else if (timesValue.IsHolding<VtArray<double>>())
        times.assign(timesValue.UncheckedGet<VtArray<double>>().begin(), timesValue.UncheckedGet<VtArray<double>>().end());
    else
        error(start + static_cast<std::uint64_t>(a), "the sample times are not a list of doubles");

    std::uint64_t const countAt = in.tell();
    std::uint64_t const count = in.read<std::uint64_t>();
    if (count != times.size())
        error(countAt, std::to_string(count) + " sample values for " + std::to_string(times.size()) + " times");
    in.needItems(count, sizeof(std::uint64_t), "sample values");
    chargeEntries(count * kEntryCost, countAt);
    SdfTimeSampleMap samples;
    for (std::uint64_t i = 0; i < count; ++i) {
        ValueRep const rep{in.read<std::uint64_t>()};
        if (!samples.emplace(times[i], value(rep)).second)
            error(countAt, "the time " + std::to_string(times[i]) + " has two samples");
    }
    return VtValue(std::move(samples));
}

} // namespace tq::usd::crate
