/*
 * Holds the program's factory data as JSON text in raw string literals: presets, colour themes,
 * per-type lists of parameter names, and empty channel-arrangement tables, plus a pointer to the
 * generated shader JSON. Each constant is one JSON object whose only top-level key matches the
 * constant's name, such as "presets" for presets. Presets refer to themes only through the name in
 * themeNameHint, so a theme's name and a preset's hint have to be kept in step by hand. Every
 * parameter key that a preset or theme sets also appears in the matching list of paramsMigration.
 */
#pragma once

// Factory content of the preset library, compiled into the program. Included only by
// LoudnessLibrary.cpp. Written with LF line ends here; the library turns them into CR LF.

#include "library/LoudnessShaderLibraryJson.h"

namespace LoudnessLibraryFactoryData
{
    // Thirteen presets in three categories, with categoryOrder 0 for Utility, 500 for Metering &
    // QC and 600 for Visualization. Full Reset sets no parameters and names no theme. The eight
    // metering presets all use 4.0 for deltaT, deltaX and deltaY. Live Monitoring and Full
    // Histogram with the same range differ only in histogramHold. The ranges run from loudnessMin
    // to loudnessMax: Standard is -90 to 20, a span of 110; Deep is -120 to 20, or 140; Full is
    // -160 to 40, or 200. Auto keeps -90 to 20 but sets rangeAuto. The four Visualization presets
    // also set deltaFieldType, rasterType, shaderParam1 to 3 and showThresholds.
    inline constexpr const char* presets = R"json({
    "presets": [
        {
            "name": "Full Reset",
            "category": "Utility",
            "categoryOrder": 0,
            "tags": [
                "reset",
                "default"
            ],
            "description": "Restore the full factory parameter state before choosing a new direction.",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {},
            "parametersBool": {}
        },
        {
            "name": "Live Monitoring - Standard Reference",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Live Monitoring",
                "Standard Reference"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Default",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Live Monitoring - Deep Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Live Monitoring",
                "Deep Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Red",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -120.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Live Monitoring - Full Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Live Monitoring",
                "Full Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Cyan",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 40.0,
                "loudnessMin": -160.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Live Monitoring - Auto Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Live Monitoring",
                "Auto Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Green",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": true
            }
        },
        {
            "name": "Full Histogram - Standard Reference",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Full Histogram",
                "Standard Reference"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Default",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": true,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Full Histogram - Deep Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Full Histogram",
                "Deep Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Red",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -120.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": true,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Full Histogram - Full Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Full Histogram",
                "Full Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Cyan",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 40.0,
                "loudnessMin": -160.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": true,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": false
            }
        },
        {
            "name": "Full Histogram - Auto Range",
            "category": "Metering & QC",
            "categoryOrder": 500,
            "tags": [
                "Full Histogram",
                "Auto Range"
            ],
            "description": "Configure spectrum analysis display behavior.",
            "themeNameHint": "Korvo Green",
            "options": {
                "version": 2
            },
            "parametersInt": {},
            "parametersFloat": {
                "deltaT": 4.0,
                "deltaX": 4.0,
                "deltaY": 4.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0
            },
            "parametersBool": {
                "deltaField": false,
                "histogramHold": true,
                "liveMonitoring": true,
                "milkMode": false,
                "rangeAuto": true
            }
        },
        {
            "name": "Visualization - Spectrum (Spiral)",
            "category": "Visualization",
            "categoryOrder": 600,
            "tags": [
                "spectrum"
            ],
            "description": "Switch to a visual analysis view tailored for browsing or monitoring.",
            "themeNameHint": "Korvo Default",
            "options": {
                "version": 2
            },
            "parametersInt": {
                "deltaFieldType": 3,
                "rasterType": 1
            },
            "parametersFloat": {
                "deltaT": 3.846,
                "deltaX": 0.194,
                "deltaY": -0.86,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0,
                "shaderParam1": 0.1,
                "shaderParam2": 1.0,
                "shaderParam3": 0.2
            },
            "parametersBool": {
                "deltaField": true,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": true,
                "rangeAuto": true,
                "showThresholds": false
            }
        },
        {
            "name": "Visualization - Spectrum (Swirl)",
            "category": "Visualization",
            "categoryOrder": 600,
            "tags": [
                "spectrum"
            ],
            "description": "Switch to a visual analysis view tailored for browsing or monitoring.",
            "themeNameHint": "Korvo Red",
            "options": {
                "version": 2
            },
            "parametersInt": {
                "deltaFieldType": 1,
                "rasterType": 1
            },
            "parametersFloat": {
                "deltaT": -4.0,
                "deltaX": 8.0,
                "deltaY": 8.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0,
                "shaderParam1": 0.1,
                "shaderParam2": 1.0,
                "shaderParam3": 0.2
            },
            "parametersBool": {
                "deltaField": true,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": true,
                "rangeAuto": true,
                "showThresholds": false
            }
        },
        {
            "name": "Visualization - Spectrum (Polar)",
            "category": "Visualization",
            "categoryOrder": 600,
            "tags": [
                "spectrum"
            ],
            "description": "Switch to a visual analysis view tailored for browsing or monitoring.",
            "themeNameHint": "Korvo Cyan",
            "options": {
                "version": 2
            },
            "parametersInt": {
                "deltaFieldType": 5,
                "rasterType": 1
            },
            "parametersFloat": {
                "deltaT": 8.0,
                "deltaX": 4.0,
                "deltaY": 8.0,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0,
                "shaderParam1": 0.2,
                "shaderParam2": 0.0,
                "shaderParam3": 0.2
            },
            "parametersBool": {
                "deltaField": true,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": true,
                "rangeAuto": true,
                "showThresholds": false
            }
        },
        {
            "name": "Visualization - Spectrum (Wave)",
            "category": "Visualization",
            "categoryOrder": 600,
            "tags": [
                "spectrum"
            ],
            "description": "Switch to a visual analysis view tailored for browsing or monitoring.",
            "themeNameHint": "Korvo Green",
            "options": {
                "version": 2
            },
            "parametersInt": {
                "deltaFieldType": 4,
                "rasterType": 1
            },
            "parametersFloat": {
                "deltaT": 3.838,
                "deltaX": 8.98,
                "deltaY": 11.919,
                "loudnessMax": 20.0,
                "loudnessMin": -90.0,
                "shaderParam1": 0.204,
                "shaderParam2": 1.0,
                "shaderParam3": 0.2
            },
            "parametersBool": {
                "deltaField": true,
                "histogramHold": false,
                "liveMonitoring": true,
                "milkMode": true,
                "rangeAuto": true,
                "showThresholds": false
            }
        }
    ]
})json";

    // Twenty-five themes, each with twelve floats named source, normal, target and output, each
    // with an R, G and B suffix. Every theme sets normal to 241 on all three channels. The other
    // groups vary from theme to theme, and every value in this list lies between 61 and 241. For
    // example, Korvo Default's source is 61, 104, 130, while Korvo Red's is 130, 61, 61. The
    // presets cite Korvo Default, Korvo Red, Korvo Cyan and Korvo Green in themeNameHint. If one
    // of those four is renamed here, those hints no longer name any theme in this list.
    inline constexpr const char* themes = R"json({
    "themes": [
        {
            "name": "Korvo Default",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 104.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 137.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 79.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Red",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 61.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 114.0,
                "targetB": 114.0,
                "outputR": 84.0,
                "outputG": 74.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Vermilion",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 77.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 123.0,
                "targetB": 114.0,
                "outputR": 84.0,
                "outputG": 76.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Orange",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 94.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 132.0,
                "targetB": 114.0,
                "outputR": 84.0,
                "outputG": 79.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Amber",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 113.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 142.0,
                "targetB": 114.0,
                "outputR": 84.0,
                "outputG": 81.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Yellow",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 130.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 151.0,
                "targetB": 114.0,
                "outputR": 84.0,
                "outputG": 84.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Lime",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 113.0,
                "sourceG": 130.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 142.0,
                "targetG": 151.0,
                "targetB": 114.0,
                "outputR": 80.0,
                "outputG": 84.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Chartreuse",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 94.0,
                "sourceG": 130.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 132.0,
                "targetG": 151.0,
                "targetB": 114.0,
                "outputR": 78.0,
                "outputG": 84.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Harlequin",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 77.0,
                "sourceG": 130.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 123.0,
                "targetG": 151.0,
                "targetB": 114.0,
                "outputR": 75.0,
                "outputG": 84.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Green",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 130.0,
                "sourceB": 61.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 151.0,
                "targetB": 115.0,
                "outputR": 74.0,
                "outputG": 84.0,
                "outputB": 74.0
            }
        },
        {
            "name": "Korvo Erin",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 130.0,
                "sourceB": 78.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 151.0,
                "targetB": 124.0,
                "outputR": 74.0,
                "outputG": 84.0,
                "outputB": 76.0
            }
        },
        {
            "name": "Korvo Spring",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 130.0,
                "sourceB": 94.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 151.0,
                "targetB": 133.0,
                "outputR": 74.0,
                "outputG": 84.0,
                "outputB": 79.0
            }
        },
        {
            "name": "Korvo Aquamarine",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 130.0,
                "sourceB": 113.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 151.0,
                "targetB": 142.0,
                "outputR": 74.0,
                "outputG": 84.0,
                "outputB": 81.0
            }
        },
        {
            "name": "Korvo Cyan",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 130.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 151.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 84.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Turquoise",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 112.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 142.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 81.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Azure",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 94.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 132.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 79.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Cerulean",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 77.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 124.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 76.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Blue",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 61.0,
                "sourceG": 61.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 114.0,
                "targetG": 114.0,
                "targetB": 151.0,
                "outputR": 74.0,
                "outputG": 74.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Indigo",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 77.0,
                "sourceG": 61.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 123.0,
                "targetG": 114.0,
                "targetB": 151.0,
                "outputR": 76.0,
                "outputG": 74.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Violet",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 94.0,
                "sourceG": 61.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 132.0,
                "targetG": 114.0,
                "targetB": 151.0,
                "outputR": 79.0,
                "outputG": 74.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Purple",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 112.0,
                "sourceG": 61.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 142.0,
                "targetG": 114.0,
                "targetB": 151.0,
                "outputR": 81.0,
                "outputG": 74.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Magenta",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 61.0,
                "sourceB": 130.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 114.0,
                "targetB": 151.0,
                "outputR": 84.0,
                "outputG": 74.0,
                "outputB": 84.0
            }
        },
        {
            "name": "Korvo Raspberry",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 61.0,
                "sourceB": 113.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 114.0,
                "targetB": 142.0,
                "outputR": 84.0,
                "outputG": 74.0,
                "outputB": 80.0
            }
        },
        {
            "name": "Korvo Rose",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 61.0,
                "sourceB": 94.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 114.0,
                "targetB": 132.0,
                "outputR": 84.0,
                "outputG": 74.0,
                "outputB": 78.0
            }
        },
        {
            "name": "Korvo Crimson",
            "options": {
                "version": 2
            },
            "parametersFloat": {
                "sourceR": 130.0,
                "sourceG": 61.0,
                "sourceB": 77.0,
                "normalR": 241.0,
                "normalG": 241.0,
                "normalB": 241.0,
                "targetR": 151.0,
                "targetG": 114.0,
                "targetB": 123.0,
                "outputR": 84.0,
                "outputG": 74.0,
                "outputB": 75.0
            }
        }
    ]
})json";

    // Three lists of names, one for each parameter type, under the same keys the presets and
    // themes use for their maps: 25 int names, the float names, and 36 bool names. The lists are
    // JSON arrays, not objects, so their entries keep the order written here. Each key set above
    // appears in the matching list; for example, deltaFieldType and rasterType are among the ints,
    // shaderParam1 and sourceR among the floats, and showThresholds and milkMode among the bools.
    // If a preset or theme gains a new key, that key has no entry here until it is added to the
    // right list.
    inline constexpr const char* paramsMigration = R"json({
    "paramsMigration": {
        "parametersInt": [
            "blockSizeUnits",
            "lookaheadBudgetUnits",
            "PLUGIN_PARAM_INT_RESERVED_01",
            "historyLengthUnits",
            "attackUnits",
            "releaseUnits",
            "rateMode",
            "lookaheadMode",
            "loudnessType",
            "distributionType",
            "rasterType",
            "deltaFieldType",
            "offlineHD",
            "meterType",
            "outputType",
            "dynamicsType",
            "windowType",
            "lowLevelType",
            "layoutSourceMode",
            "layoutTargetMode",
            "layoutOutputMode",
            "adaptiveType",
            "ballisticsType",
            "limiterMode",
            "distributionRangeType"
        ],
        "parametersFloat": [
            "blockSize",
            "blockSizeMs",
            "blockSizeBeatsNum",
            "blockSizeBeatsDen",
            "lookaheadBudget",
            "lookaheadBudgetMs",
            "lookaheadBudgetBeatsNum",
            "lookaheadBudgetBeatsDen",
            "ditherStrength",
            "limiterLookaheadMs",
            "limiterCeiling",
            "reserved04",
            "historyLength",
            "historyLengthSecs",
            "historyLengthBeatsNum",
            "historyLengthBeatsDen",
            "attack",
            "attackMs",
            "attackBeatsNum",
            "attackBeatsDen",
            "release",
            "releaseMs",
            "releaseBeatsNum",
            "releaseBeatsDen",
            "sourceMinLUFS",
            "sourceMaxLUFS",
            "targetMinLUFS",
            "targetMaxLUFS",
            "sourceMinDBFS",
            "sourceMaxDBFS",
            "targetMinDBFS",
            "targetMaxDBFS",
            "knee",
            "lookaheadMs",
            "attackRate",
            "releaseRate",
            "attackLookaheadRatio",
            "releaseLookaheadRatio",
            "sourceR",
            "sourceG",
            "sourceB",
            "normalR",
            "normalG",
            "normalB",
            "targetR",
            "targetG",
            "targetB",
            "outputR",
            "outputG",
            "outputB",
            "loudnessMin",
            "loudnessMax",
            "deltaMin",
            "deltaMax",
            "sampleMin",
            "sampleMax",
            "bucketCount",
            "deltaX",
            "deltaY",
            "deltaT",
            "outputGain",
            "dryWet",
            "thresholdLUFS",
            "thresholdDBFS",
            "ratioCompress",
            "ratioExpand",
            "bpm",
            "bucketSize",
            "shaderParam1",
            "shaderParam2",
            "shaderParam3",
            "panelParam1",
            "panelParam2",
            "panelParam3",
            "adaptiveThreshold",
            "sourceMinPercentile",
            "sourceMaxPercentile",
            "distributionSkew",
            "gainReduction",
            "maxRangePositive",
            "maxRangeNegative",
            "rmsWindowMs",
            "distributionMin",
            "distributionMax",
            "distributionLoudness",
            "distributionRange",
            "limiterLookaheadMomentary",
            "limiterLookaheadShortTerm",
            "limiterLookaheadRMS",
            "limiterLookaheadTruePeak",
            "limiterLookaheadPeak",
            "limiterLookaheadMomentary",
            "limiterLookaheadShortTerm",
            "limiterLookaheadRMS",
            "limiterLookaheadTruePeak",
            "limiterLookaheadPeak",
            "limiterCeilingMomentary",
            "limiterCeilingShortTerm",
            "limiterCeilingRMS",
            "limiterCeilingTruePeak",
            "limiterCeilingPeak",
            "inputGain",
            "momentaryWindowMs"
        ],
        "parametersBool": [
            "sidechain",
            "bypass",
            "delayCompensation",
            "deltaField",
            "histogramHold",
            "rangeAuto",
            "loadPresetVisuals",
            "preferDark",
            "breath",
            "loadPresetRanges",
            "showThresholds",
            "learnSource",
            "learnTarget",
            "hostBPM",
            "showMeter",
            "showTransfer",
            "showStats",
            "milkMode",
            "showAxis",
            "adaptiveStartup",
            "adaptiveEdges",
            "showAxisLines",
            "liveMonitoring",
            "showPeakMeter",
            "playbackLoop",
            "channelLinkMomentary",
            "channelLinkShortTerm",
            "channelLinkRMS",
            "channelLinkTruePeak",
            "channelLinkPeak",
            "enableMomentary",
            "enableShortTerm",
            "enableRMS",
            "enableTruePeak",
            "enablePeak",
            "showParamContext"
        ]
    }
})json";

    // The GPU programs of the editor: generated at build time from render/shaders/*.glsl.
    inline constexpr const char* shaders = LoudnessShaderLibraryJson::text;

    // No factory channel-arrangement presets are supplied; the array is empty. The object still
    // carries its top-level key, so the text has the same outer shape it would have if entries
    // were present.
    inline constexpr const char* channelArrangementPresets = R"json({
    "channelArrangementPresets": []
})json";

    // Following the same pattern, the counts array under channelArrangementDefaults is empty, so
    // this text gives no channel count a factory default.
    inline constexpr const char* channelArrangementDefaults = R"json({
    "channelArrangementDefaults": {
        "counts": []
    }
})json";
}
