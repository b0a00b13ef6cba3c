# Writes OUTPUT, a C++ source whose embeddedStub() returns the bytes of INPUT. Run as
# cmake -DINPUT=... -DOUTPUT=... -P embed_file.cmake; rewrites OUTPUT only when INPUT changed.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "The installer stub ${INPUT} does not exist; the Windows cross build did not produce it.")
endif()
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "The installer stub ${INPUT} is empty.")
endif()
file(SHA256 "${INPUT}" digest)
set(stamp "// stub sha256 ${digest}")
if(EXISTS "${OUTPUT}")
  file(STRINGS "${OUTPUT}" lines LIMIT_COUNT 2)
  list(LENGTH lines count)
  if(count EQUAL 2)
    list(GET lines 1 previous)
    if(previous STREQUAL stamp)
      return()
    endif()
  endif()
endif()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 32 bytes a line keeps the source readable by editors and diff tools.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// The installer stub embedded in orvpatch, generated from the cross build; do not edit.\n"
  "${stamp}\n"
  "#include \"stub_image.h\"\n\n"
  "namespace {\nconst unsigned char kStub[] = {\n${bytes}\n};\n}  // namespace\n\n"
  "StubImage embeddedStub() { return {kStub, sizeof kStub}; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
