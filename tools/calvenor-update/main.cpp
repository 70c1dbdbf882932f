// calvenor-update: installs a newer, signed VPN by Calvenor package as root
// for a member of the group calvenor (see UpdateHelper.h).
#include "UpdateHelper.h"

int main(int argc, char** argv) {
    UpdateHelper helper;
    return helper.run(argc, argv);
}
