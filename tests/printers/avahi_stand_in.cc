// Stands in for the few Avahi client calls that ippeveprinter makes, so that
// the tests' printers start without a DNS-SD daemon: every call succeeds and
// announces nothing. Preloaded into ippeveprinter only.
extern "C" {

struct AvahiClient;
struct AvahiEntryGroup;

namespace {
int stand_in;
}

AvahiClient* avahi_client_new(const void*, int, void*, void*, int* error) {
    if (error != nullptr) *error = 0;
    return reinterpret_cast<AvahiClient*>(&stand_in);
}

AvahiEntryGroup* avahi_entry_group_new(AvahiClient*, void*, void*) {
    return reinterpret_cast<AvahiEntryGroup*>(&stand_in);
}

int avahi_entry_group_add_service_strlst(AvahiEntryGroup*, int, int, int, const char*, const char*,
                                         const char*, const char*, unsigned short, void*) {
    return 0;
}

int avahi_entry_group_add_service_subtype(AvahiEntryGroup*, int, int, int, const char*, const char*,
                                          const char*, const char*) {
    return 0;
}

int avahi_entry_group_commit(AvahiEntryGroup*) { return 0; }
int avahi_entry_group_free(AvahiEntryGroup*) { return 0; }
int avahi_client_errno(AvahiClient*) { return 0; }
const char* avahi_client_get_host_name_fqdn(AvahiClient*) { return "localhost"; }
}
