// SPDX-License-Identifier: MIT
// The version resource of a driver DLL as Windows reads it (GetFileVersionInfo and
// VerQueryValue, the way Explorer's Details tab and installers do), and the checks the
// Windows test programs make on it. Needs <windows.h> and the system's version library.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tv::winversion {

// Loads a DLL's version resource into plain values and runs a list of checks on them.
// ReadVersionResource fetches the raw block, copies out the fixed numeric part, picks a language
// and looks up each text through StringValue. CheckVersionResource drives this, turns the fixed
// part into a packed number and a dotted text, and compares both with the strings and the driver's
// own version. Results hold copies, so nothing points into the raw block once reading ends.
struct VersionResource {
    // Set once the fixed part has been read. The strings may still be empty when it is true, since
    // a missing string does not clear it.
    bool present = false;
    VS_FIXEDFILEINFO fixed{};
    std::string companyName;
    std::string fileDescription;
    std::string fileVersion;
    std::string internalName;
    std::string originalFilename;
    std::string productName;
    std::string productVersion;
    std::string legalCopyright;
};

// Looks up one string under a language key of eight hex digits. A missing string and an empty one
// both come back as empty text, so callers cannot tell them apart.
inline std::string StringValue(const std::vector<char>& block, const std::string& language,
                               const char* name) {
    const std::string path = "\\StringFileInfo\\" + language + "\\" + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) ||
        text == nullptr || length == 0)
        return {};
    // VerQueryValue hands back a pointer into block, so the text is copied before the caller's
    // block goes away.
    return std::string(text);
}

// Any failure up to the fixed part returns the default result with present false. Later failures
// only leave strings empty.
inline VersionResource ReadVersionResource(const std::string& path) {
    VersionResource resource;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return resource;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return resource;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" selects the root, which is the fixed part. The length test keeps the copy
    // below from reading past a short value.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof *fixed)
        return resource;
    resource.present = true;
    resource.fixed = *fixed;

    // The first translation names the block of strings.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    // Used when the block has no translation entry: language 0409 followed by code page 04B0.
    std::string language = "040904B0";
    // The value can be an array of translations with length in bytes, so one whole entry is enough
    // and only the first is read.
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
        translation != nullptr && length >= sizeof *translation) {
        char text[16];
        // Both halves are padded to four digits because the key is matched as text: 0x0409 and
        // 0x04B0 give "040904B0". Eight digits and the terminator fit in the buffer.
        wsprintfA(text, "%04X%04X", translation->language, translation->codePage);
        language = text;
    }
    resource.companyName = StringValue(block, language, "CompanyName");
    resource.fileDescription = StringValue(block, language, "FileDescription");
    resource.fileVersion = StringValue(block, language, "FileVersion");
    resource.internalName = StringValue(block, language, "InternalName");
    resource.originalFilename = StringValue(block, language, "OriginalFilename");
    resource.productName = StringValue(block, language, "ProductName");
    resource.productVersion = StringValue(block, language, "ProductVersion");
    resource.legalCopyright = StringValue(block, language, "LegalCopyright");
    return resource;
}

// The file version as the driver reports it in ICINFO's dwVersion: one byte per part.
inline DWORD PackedVersion(const VS_FIXEDFILEINFO& fixed) {
    return (HIWORD(fixed.dwFileVersionMS) & 0xFF) << 24 |
           (LOWORD(fixed.dwFileVersionMS) & 0xFF) << 16 |
           (HIWORD(fixed.dwFileVersionLS) & 0xFF) << 8 | (LOWORD(fixed.dwFileVersionLS) & 0xFF);
}

// Keeps all 16 bits of each part, unlike the packed form. The longest result,
// "65535.65535.65535.65535", is 23 characters.
inline std::string DottedVersion(const VS_FIXEDFILEINFO& fixed) {
    char text[64];
    wsprintfA(text, "%u.%u.%u.%u", unsigned(HIWORD(fixed.dwFileVersionMS)),
              unsigned(LOWORD(fixed.dwFileVersionMS)), unsigned(HIWORD(fixed.dwFileVersionLS)),
              unsigned(LOWORD(fixed.dwFileVersionLS)));
    return text;
}

using CheckFunction = bool (*)(bool, const char*, ...);

// Checks the version resource of one of our driver DLLs (fileName, e.g. "tavrin64.dll")
// against the version its codecs report through ICM_GETINFO. Returns the product
// version text, which the uninstall entry shows as well.
inline std::string CheckVersionResource(CheckFunction check, const std::string& path,
                                        const std::string& fileName, DWORD driverVersion) {
    const VersionResource r = ReadVersionResource(path);
    // This is the only check whose result stops the function; without a resource the rest would
    // compare default values. The later ones all run even after a failure.
    if (!check(r.present, "%s has a version resource (GetFileVersionInfo, VerQueryValue)",
               fileName.c_str()))
        return {};
    const VS_FIXEDFILEINFO& f = r.fixed;
    const std::string dotted = DottedVersion(f);
    // Requiring equal file and product numbers lets the one dotted text stand for both in the
    // messages and comparisons below.
    check(f.dwSignature == 0xFEEF04BD && f.dwFileVersionMS == f.dwProductVersionMS &&
              f.dwFileVersionLS == f.dwProductVersionLS,
          "%s: file and product version %s", fileName.c_str(), dotted.c_str());
    check(PackedVersion(f) == driverVersion,
          "%s: version %s is the codecs' ICINFO dwVersion 0x%lx (resource gives 0x%lx)",
          fileName.c_str(), dotted.c_str(), static_cast<unsigned long>(driverVersion),
          static_cast<unsigned long>(PackedVersion(f)));
    check(f.dwFileType == VFT_DRV && f.dwFileSubtype == VFT2_DRV_INSTALLABLE,
          "%s: an installable driver (type %lu, subtype %lu)", fileName.c_str(),
          static_cast<unsigned long>(f.dwFileType), static_cast<unsigned long>(f.dwFileSubtype));
    check(r.productName == "Tavrin Video", "%s: product name \"Tavrin Video\" (got \"%s\")",
          fileName.c_str(), r.productName.c_str());
    check(r.companyName == "Tavrin Video", "%s: company \"Tavrin Video\" (got \"%s\")",
          fileName.c_str(), r.companyName.c_str());
    check(r.legalCopyright == "Copyright (c) 2027 The Tavrin Video developers. MIT License.",
          "%s: copyright of the MIT licence (got \"%s\")", fileName.c_str(), r.legalCopyright.c_str());
    check(r.fileDescription == "Tavrin Video codecs (TRQ4, I420, YUY2, YVU9)",
          "%s: description \"%s\"", fileName.c_str(), r.fileDescription.c_str());
    check(r.fileVersion == dotted, "%s: FileVersion text \"%s\" (got \"%s\")", fileName.c_str(),
          dotted.c_str(), r.fileVersion.c_str());
    // A shorter text is accepted if it ends on a part boundary. The added dots ensure that: "1.2."
    // begins "1.2.0.0." but not "1.20.0.0.".
    check(!r.productVersion.empty() && (dotted + ".").rfind(r.productVersion + ".", 0) == 0,
          "%s: ProductVersion text \"%s\" names version %s", fileName.c_str(),
          r.productVersion.c_str(), dotted.c_str());
    // Cuts at the last dot, so "tavrin64.dll" gives "tavrin64". With no dot, rfind returns npos
    // and the whole name is kept.
    const std::string stem = fileName.substr(0, fileName.rfind('.'));
    check(r.originalFilename == fileName && r.internalName == stem,
          "%s: original file name \"%s\", internal name \"%s\"", fileName.c_str(),
          r.originalFilename.c_str(), r.internalName.c_str());
    return r.productVersion;
}

}  // namespace tv::winversion
