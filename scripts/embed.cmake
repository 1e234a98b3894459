# Turns a script module into a C++ source that holds its text and registers it.
file(READ ${IN} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include \"boot/modules.h\"\nnamespace zorva {\nstatic const char data[] = {${bytes}0x00};\nstatic const EmbeddedModule module = {\"${NAME}\", data, sizeof(data) - 1};\nstatic ModuleRegistrar registrar(&module);\n}\n")
