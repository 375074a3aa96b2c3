// The tavrin command. For now it opens each codec through DriverProc and prints what
// it reports.
#include <cstdio>
#include <string>

#include "driver/formats.h"
#include "host/host.h"

int main() {
    using namespace tv;
    host::Driver driver;
    if (!driver.loaded()) {
        std::fprintf(stderr, "tavrin: the driver did not load\n");
        return 1;
    }
    for (FOURCC handler : {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        host::Codec codec(driver, handler);
        ICINFO info;
        if (!codec.ok() || !codec.GetInfo(info)) {
            std::fprintf(stderr, "tavrin: codec %s did not open\n",
                         host::FourCCString(handler).c_str());
            return 1;
        }
        std::string name, description;
        for (const WCHAR* p = info.szName; *p; ++p) name += char(*p);
        for (const WCHAR* p = info.szDescription; *p; ++p) description += char(*p);
        std::printf("%s  %-4s  %-22s flags %u  version 0x%x\n",
                    host::FourCCString(info.fccHandler).c_str(), name.c_str(),
                    description.c_str(), unsigned(info.dwFlags), unsigned(info.dwVersion));
    }
    return 0;
}
