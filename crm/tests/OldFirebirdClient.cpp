// A client as clients before Firebird 3 were: the old call interface only, and a library it needs.
extern "C" __declspec(dllimport) int firebirdHelper();

extern "C" __declspec(dllexport) int isc_attach_database() {
    return firebirdHelper();
}
