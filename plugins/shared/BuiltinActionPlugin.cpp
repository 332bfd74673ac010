// The program of the packages whose actions pellix carries out itself ("core.application",
// "core.shortcut", "core.running-apps"). It runs only when pellix could not: for the running
// applications switcher that means there was nothing to offer. Built without Qt, like every
// program that may start on the key path.

#include "PlainPluginProgram.h"

int main(int argc, char **argv)
{
    return pellix::plugin::runPlainPluginProgram(argc, argv, [](const pellix::plugin::JsonValue &request) {
        if (request.text("pluginID") == "core.running-apps")
            return pellix::plugin::PlainOutcome { false, "No running applications to switch to." };
        return pellix::plugin::PlainOutcome { false, "This action is carried out by pellix itself and could not run." };
    });
}
