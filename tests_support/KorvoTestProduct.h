#pragma once

/** The product the module tests run as: names of its own, the typefaces of Debian's font
    packages and plain generated textures at the product's texture sizes. */
namespace KorvoTestProduct
{
    constexpr const char* name = "Korvo Testbench";
    constexpr const char* stateId = "KorvoTestbench";
    constexpr const char* version = "1.2.3";

    /** Installs it as the framework's product. The test main calls it before any test runs. */
    void install() noexcept;
}
