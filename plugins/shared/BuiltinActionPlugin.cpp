// The program of the packages whose actions pellix carries out itself ("core.application",
// "core.shortcut", "core.running-apps"). It runs only when pellix could not: for the running
// applications switcher that means there was nothing to offer.

#include "PluginProgram.h"

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    return pellix::plugin::runPluginProgram(argc, argv, [](const pellix::JSONObject &request) {
        const QString pluginID = request.value(u"pluginID"_s).toString();
        if (pluginID == u"core.running-apps")
            return pellix::plugin::ActionOutcome { false, u"No running applications to switch to."_s };
        return pellix::plugin::ActionOutcome { false,
            u"This action is carried out by pellix itself and could not run."_s };
    });
}
