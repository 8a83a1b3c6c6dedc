#pragma once

/** Product settings of Korvo Tessaly. The optional engine features are all off in this product. */
namespace TessalyProduct
{
    constexpr const char* productName = "Korvo Tessaly";
    constexpr const char* stateId = "KorvoTessaly";
    constexpr const char* version = "6.0.3";
}
