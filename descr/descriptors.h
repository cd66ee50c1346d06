// The constant descriptors: model list and capabilities document.
#ifndef PELCO_SPECTRA_P_DESCRIPTORS_H
#define PELCO_SPECTRA_P_DESCRIPTORS_H

namespace pelco {

// One model name, then the terminating null.
extern const char *const kModelList[2];

// No whitespace between elements, single quotes around every attribute.
inline constexpr char kCapabilitiesXml[] =
    "<caps>"
    "<presetRange>1-255</presetRange>"
    "<supports ptz='1' focus='manual' iris='manual'/>"
    "<parameter name='address'>1</parameter>"
    "<element type='button' id='AUX1' icon='1' pos='0,0' label='AUX 1' checked='0'></element>"
    "<element type='button' id='AUX2' icon='2' pos='0,32' label='AUX 2' checked='0'></element>"
    "<element type='button' id='AUX3' icon='3' pos='0,64' label='AUX 3' checked='0'></element>"
    "<element type='button' id='AUX4' icon='4' pos='0,96' label='AUX 4' checked='0'></element>"
    "<element type='button' id='OPEN_MENU' icon='Menu' pos='64,0' label='Open menu'></element>"
    "<element type='button' id='CLOSE_MENU' icon='OK' pos='96,32' label='OK/Close menu'></element>"
    "<element type='button' id='NORTH' icon='AR1N' pos='96,0'></element>"
    "<element type='button' id='SOUTH' icon='AR1S' pos='96,64'></element>"
    "<element type='button' id='WEST' icon='AR1W' pos='64,32'></element>"
    "<element type='button' id='EAST' icon='AR1E' pos='128,32'></element>"
    "<interface><type>RS485</type><settings>4800,8N1</settings></interface>"
    "</caps>";

static_assert(sizeof kCapabilitiesXml - 1 == 1009,
              "the capabilities document is 1,009 characters");

} // namespace pelco

#endif
