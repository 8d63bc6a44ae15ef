// Found by the loader as libcups.so.2 where a test puts its directory first
// (LD_LIBRARY_PATH): a CUPS client library without any of its functions, so
// that the program's print mode meets a libcups it cannot use.
extern "C" int foliator_not_cups() { return 0; }
