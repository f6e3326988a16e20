// A library that loads but is no Firebird client: it exports nothing of the client's.
extern "C" __declspec(dllexport) int notAFirebirdClient() {
    return 42;
}
