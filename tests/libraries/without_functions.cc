// Built as libcups.so.2 and as libasound.so.2 in a directory that a test puts
// first in the loader's path (LD_LIBRARY_PATH): a library of the right name
// without any of its functions, so that the program meets one it cannot use.
extern "C" int foliator_without_functions() { return 0; }
