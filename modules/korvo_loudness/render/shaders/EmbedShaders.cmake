# Writes the shader library: the JSON object that the factory "shaders" entry of the preset
# library holds, built from the .glsl files beside this script, as a C++ header.
#   cmake -DSHADER_DIR=<folder> -DOUTPUT=<header> -P EmbedShaders.cmake
#
# Each fragment program is the shared prelude (common.glsl) followed by its own text; the six
# delta variants and the four raster variants get their constants in front.

function(read_glsl name out)
    file(READ "${SHADER_DIR}/${name}.glsl" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A JSON string literal of the text (quotes included).
function(json_string text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\t" "    " text "${text}")
    string(REPLACE "\r" "" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

read_glsl(common common)
read_glsl(vertex vertex)
# The raster program's own uniforms, declared alike by the raster program and the vertex
# program's builds for some of its parts.
read_glsl(rasteruniforms raster_uniforms)
string(REPLACE "// @raster-uniforms\n" "${raster_uniforms}" vertex "${vertex}")

set(delta_items "")
foreach(variant RANGE 0 5)
    read_glsl(delta body)
    json_string("#define DELTA_VARIANT ${variant}\n${common}\n${body}" item)
    if(variant GREATER 0)
        string(APPEND delta_items ",\n")
    endif()
    string(APPEND delta_items "            ${item}")
endforeach()

set(raster_items "")
foreach(variant RANGE 0 3)
    math(EXPR rotate "${variant} % 2")
    math(EXPR flip "${variant} / 2")
    read_glsl(raster body)
    string(REPLACE "// @raster-uniforms\n" "${raster_uniforms}" body "${body}")
    json_string("#define ROTATE ${rotate}\n#define FLIP ${flip}\n${common}\n${body}" item)
    if(variant GREATER 0)
        string(APPEND raster_items ",\n")
    endif()
    string(APPEND raster_items "            ${item}")
endforeach()

foreach(name nodelta null threshold overlay panel)
    read_glsl(${name} body)
    json_string("${common}\n${body}" ${name}_json)
endforeach()
json_string("${vertex}" vertex_json)

set(json "{\n    \"shaders\": {\n")
string(APPEND json "        \"deltaShaders\": [\n${delta_items}\n        ],\n")
string(APPEND json "        \"nodeltaShader\": ${nodelta_json},\n")
string(APPEND json "        \"nullShader\": ${null_json},\n")
string(APPEND json "        \"thresholdShader\": ${threshold_json},\n")
string(APPEND json "        \"overlayShader\": ${overlay_json},\n")
string(APPEND json "        \"panelShader\": ${panel_json},\n")
string(APPEND json "        \"vertexShader\": ${vertex_json},\n")
string(APPEND json "        \"rasterShaders\": [\n${raster_items}\n        ]\n")
string(APPEND json "    }\n}")

set(header "#pragma once\n\n// Generated from render/shaders/*.glsl by EmbedShaders.cmake: edit the .glsl files.\n\n")
string(APPEND header "namespace LoudnessShaderLibraryJson\n{\n    inline constexpr const char* text = R\"shaders(${json})shaders\";\n}\n")

# Rewrite only on change, so that a build does not recompile the library for nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
    if(previous STREQUAL header)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
