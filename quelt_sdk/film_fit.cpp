#include "quelt_sdk/film_fit.h"

namespace tq::quelt_sdk {

FilmFit filmFitFromString(String name)
{
    String const text = name.trim(true, true);
    if (text.compareNoCase("vertical") == 0)
        return FilmFit::Vertical;
    if (text.compareNoCase("fill") == 0)
        return FilmFit::Fill;
    if (text.compareNoCase("overscan") == 0)
        return FilmFit::Overscan;
    return FilmFit::Horizontal;
}

String filmFitToString(FilmFit fit)
{
    switch (fit) {
    case FilmFit::Vertical: return "vertical";
    case FilmFit::Fill: return "fill";
    case FilmFit::Overscan: return "overscan";
    default: return "horizontal";
    }
}

} // namespace tq::quelt_sdk
