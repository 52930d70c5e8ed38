// Blitz++'s configuration header picks blitz/llvm/bzconfig.h for clang, which
// the Debian package does not ship; its GNU configuration fits clang as well.
// Only the fuzz build puts this folder on the include path.
#include <blitz/gnu/bzconfig.h>
