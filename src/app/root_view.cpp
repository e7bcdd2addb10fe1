/*
 * Works out the window's text scale: 1.25 with no platform scale gives 1.25.
 */
#include "app/root_view.h"

namespace vellora {

std::optional<double> textScaleFactor(double fontScaleSetting, std::optional<double> platformScale)
{
    if (fontScaleSetting == 1.0)
        return std::nullopt;
    return platformScale.value_or(1.0) * fontScaleSetting;
}

} // namespace vellora
