# Copies one public header to its place under the prefixed include tree,
# spelling its includes of other public headers the way a host does:
# "quelt_sdk/handles/x.h" as "quelt/handles/x.h", "quelt_sdk/interfaces/x.h"
# as "quelt/interfaces/x.h", "quelt_sdk/sun/x.h" as "quelt/sun/x.h" and
# "core/..." as "quelt/core/...".
#
#   cmake -DIN=<source header> -DOUT=<prefixed header> -P QueltPrefixHeader.cmake

file(READ ${IN} text)
string(REGEX REPLACE "(#[ \t]*include[ \t]*\")quelt_sdk/(handles|interfaces|sun)/" "\\1quelt/\\2/" text "${text}")
string(REGEX REPLACE "(#[ \t]*include[ \t]*\")core/" "\\1quelt/core/" text "${text}")
file(WRITE ${OUT}.part "${text}")
# Only a changed header gets a new time stamp, so hosts rebuild only then.
file(COPY_FILE ${OUT}.part ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.part)
