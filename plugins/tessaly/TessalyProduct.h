#pragma once

/** Product settings of Korvo Tessaly. The optional engine features are all off in this product. */
namespace TessalyProduct
{
    constexpr const char* productName = "Korvo Tessaly";
    constexpr const char* stateId = "KorvoTessaly";
    constexpr const char* version = "6.0.3";
    constexpr const char* maker = "Korvo";
    constexpr const char* shortName = "Tessaly";
    constexpr const char* webSite = "https://korvo-audio.example/tessaly";
    constexpr const char* updateServiceOrigin = "https://korvo-audio.example";
}

/** Makes Korvo Tessaly, with its embedded typefaces and textures, the product the framework
    serves. Called when the library loads and again before each processor is created. */
void installTessalyProduct() noexcept;
