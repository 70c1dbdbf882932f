# Writes the packaged world map in the client's colours: every country's path
# keeps its id (the ISO code in lower case) and takes its fill and outline from
# the colour table. Run as cmake -DSOURCE=... -DCOLORS=... -DTARGET=... -P.
file(READ "${COLORS}" colors)
string(JSON land GET "${colors}" MapLand)
string(JSON border GET "${colors}" MapBorder)
file(READ "${SOURCE}" map)
string(FIND "${map}" "<svg" svg_start)
if(svg_start LESS 0)
    message(FATAL_ERROR "${SOURCE} is no SVG file")
endif()
string(SUBSTRING "${map}" ${svg_start} -1 map)
string(FIND "${map}" ">" svg_open_end)
math(EXPR body_start "${svg_open_end} + 1")
string(SUBSTRING "${map}" 0 ${body_start} svg_open)
string(SUBSTRING "${map}" ${body_start} -1 body)
string(REPLACE "</svg>" "</g></svg>" body "${body}")
file(WRITE "${TARGET}"
    "${svg_open}<g id=\"world\" fill=\"${land}\" stroke=\"${border}\" stroke-width=\"0.4\">${body}")
