// Writes the installer's application manifest.
#include "manifest.h"

// Builds the manifest by setting the name of the requested execution level into otherwise fixed
// XML text. The first part is made a std::string so that the level name and the remaining literals
// can be joined to it with +.
std::string applicationManifest(ExecutionLevel level) {
    // Any value other than asInvoker asks for administrator rights. With asInvoker the element
    // reads level="asInvoker" uiAccess="false"; the name goes in unescaped, so it must stay plain
    // text.
    const char* levelName = level == ExecutionLevel::asInvoker ? "asInvoker" : "requireAdministrator";
    // supportedOS: Vista, 7, 8, 8.1, 10 and 11 (one id serves both of the last).
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
               "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
               "    <security>\r\n"
               "      <requestedPrivileges>\r\n"
               "        <requestedExecutionLevel level=\"") +
           levelName +
           "\" uiAccess=\"false\"/>\r\n"
           "      </requestedPrivileges>\r\n"
           "    </security>\r\n"
           "  </trustInfo>\r\n"
           "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
           "    <application>\r\n"
           "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"
           "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"
           "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"
           "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"
           "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"
           "    </application>\r\n"
           "  </compatibility>\r\n"
           "</assembly>\r\n";
}
