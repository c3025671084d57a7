// tools/league/ftn_outbound.cpp -- .flo files and busy flags.
#include "league/ftn_outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "league/safe_file.h"

namespace {

std::string hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

struct LinkPlace {
    std::string zoneDir;   // the outbound, or OUTBOUND.ZZZ
    std::string pointDir;  // "" or NNNNnnnn.pnt
    std::string base;      // NNNNnnnn or 0000PPPP
};

LinkPlace linkPlace(const std::string& outbound, int ownZone, const FtnAddress& link) {
    LinkPlace p;
    std::string trimmed = outbound;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    p.zoneDir = link.zone == ownZone ? trimmed : trimmed + "." + hex(link.zone, 3);
    std::string node = hex(link.net, 4) + hex(link.node, 4);
    if (link.point) {
        p.pointDir = node + ".pnt";
        p.base = hex(link.point, 8);
    } else {
        p.base = node;
    }
    return p;
}

bool exists(const SafeDir& dir, const std::string& name) {
    struct stat st {};
    return fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::string outboundFloName(const std::string& outbound, int ownZone, const FtnAddress& link) {
    LinkPlace p = linkPlace(outbound, ownZone, link);
    return p.zoneDir + "/" + (p.pointDir.empty() ? "" : p.pointDir + "/") + p.base + ".flo";
}

OutboundResult outboundAttach(const std::string& outbound, int ownZone, const FtnAddress& link,
                              const std::string& fileName, const std::string& data, int waitMs,
                              std::string& why) {
    LinkPlace p = linkPlace(outbound, ownZone, link);
    SafeDir zone, dir;
    if (std::string f = safeOpenDir(zone, p.zoneDir); !f.empty()) {
        // Another zone's outbound may not exist yet: made like the outbound,
        // and given to its owner, so the mailer can remove what it sent.
        SafeDir own;
        struct stat ownSt {};
        if (link.zone == ownZone || !safeOpenDir(own, outbound).empty() ||
            fstat(own.fd, &ownSt) != 0 || mkdir(p.zoneDir.c_str(), 0755) != 0 ||
            !safeOpenDir(zone, p.zoneDir).empty()) {
            why = p.zoneDir + ": " + f;
            return OutboundResult::failed;
        }
        if (geteuid() == 0 && fchown(zone.fd, ownSt.st_uid, ownSt.st_gid) != 0) {
            why = p.zoneDir + ": cannot give it to the outbound's owner: " + safeErrorText(errno);
            return OutboundResult::failed;
        }
    }
    struct stat owner {};
    if (fstat(zone.fd, &owner) != 0) {
        why = p.zoneDir + ": " + safeErrorText(errno);
        return OutboundResult::failed;
    }
    // Files go to the mailer's user only when we can give them away (root).
    uid_t uid = geteuid() == 0 ? owner.st_uid : static_cast<uid_t>(-1);
    gid_t gid = geteuid() == 0 ? owner.st_gid : static_cast<gid_t>(-1);
    if (p.pointDir.empty()) {
        dir = std::move(zone);
    } else {
        if (std::string f = safeOpenSubdir(dir, zone, p.pointDir, 0755); !f.empty()) {
            why = p.zoneDir + "/" + p.pointDir + ": " + f;
            return OutboundResult::failed;
        }
        if (uid != static_cast<uid_t>(-1)) {
            struct stat st {};
            if (fstat(dir.fd, &st) == 0 && st.st_uid == 0) fchown(dir.fd, uid, gid);
        }
    }
    const std::string bsy = p.base + ".bsy", csy = p.base + ".csy", flo = p.base + ".flo";
    // Our own busy flag: made only where none is, so the mailer and another
    // run of this tool keep off the .flo until it is removed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (!exists(dir, csy)) {
            std::string f =
                safeCreateFile(dir, bsy, std::to_string(getpid()) + "\n", 0644, uid, gid, false);
            if (f.empty()) break;
            if (f != "exists") {
                why = dir.path + "/" + bsy;
                why += ": " + f;
                return OutboundResult::failed;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = outboundFloName(outbound, ownZone, link) + " is busy";
            return OutboundResult::busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    OutboundResult result = OutboundResult::attached;
    std::string f = safeCreateFile(dir, fileName, data, 0644, uid, gid);
    if (f == "exists") {
        // Attached by an earlier run whose mailer has not sent it yet.
    } else if (!f.empty()) {
        why = dir.path + "/" + fileName + ": " + f;
        result = OutboundResult::failed;
    } else if (f = safeAppendFile(dir, flo, "^" + dir.path + "/" + fileName + "\n", 0644, uid, gid);
               !f.empty()) {
        why = dir.path + "/" + flo + ": " + f;
        unlinkat(dir.fd, fileName.c_str(), 0);
        result = OutboundResult::failed;
    }
    unlinkat(dir.fd, bsy.c_str(), 0);
    return result;
}
