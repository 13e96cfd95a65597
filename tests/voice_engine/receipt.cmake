# Writes runtime.json of the development voice engine: its version and the
# SHA-256 of every engine file. Run as
#   cmake -DTREE=<folder> -DVERSION=<text> "-DFILES=<name;name;...>" -P receipt.cmake
set(entries "")
foreach(name ${FILES})
  file(SHA256 ${TREE}/${name} digest)
  list(APPEND entries "    \"${name}\": \"${digest}\"")
endforeach()
list(JOIN entries ",\n" body)
file(WRITE ${TREE}/runtime.json.new "{\n  \"version\": \"${VERSION}\",\n  \"files\": {\n${body}\n  }\n}\n")
file(RENAME ${TREE}/runtime.json.new ${TREE}/runtime.json)
