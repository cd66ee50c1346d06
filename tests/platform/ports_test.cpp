// The serial ports that `ptzhost ports` lists, read from a /dev and sysfs
// tree made up as Linux lays them out: by-id links, USB adapters with
// their product names, built-in ports with and without a UART, in order.
#include "ports.h"

#include "file_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> listed(const std::string &root) {
  std::vector<std::string> lines;
  for (const platform::PortEntry &port : platform::serialPorts(root))
    lines.push_back(port.name + " | " + port.what);
  return lines;
}

TEST(SerialPorts, ListsTheStableNamesThenTheAdaptersThenTheUarts) {
  const FileTree tree("psp-ports");
  ASSERT_FALSE(tree.root().empty());
  for (const char *device : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0",
                             "ttyS1", "ttyS0", "ttyUSBa", "tty0", "ttyX"})
    tree.file(std::string("/dev/") + device);
  tree.link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0",
            "../../ttyUSB0");
  // An FTDI adapter: the product is two folders above the tty's device.
  tree.folder("/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0");
  tree.file("/sys/devices/usb1/1-1/product", "FT232R USB UART\n");
  tree.link("/sys/class/tty/ttyUSB0/device",
            "../../../devices/usb1/1-1/1-1:1.0/ttyUSB0");
  // A CDC ACM device: one folder above.
  tree.folder("/sys/devices/usb1/1-2/1-2:1.0");
  tree.file("/sys/devices/usb1/1-2/product", "RS485 Bridge\n");
  tree.link("/sys/class/tty/ttyACM0/device",
            "../../../devices/usb1/1-2/1-2:1.0");
  // ttyS0 has a 16550A (type 4); ttyS1 is a place for a UART, empty.
  tree.file("/sys/class/tty/ttyS0/type", "4\n");
  tree.file("/sys/class/tty/ttyS1/type", "0\n");

  const std::vector<std::string> expected = {
      std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0") +
          " | /dev/ttyUSB0",
      "/dev/ttyUSB0 | FT232R USB UART",
      "/dev/ttyUSB2 | ", // no sysfs entry: nothing said of it
      "/dev/ttyUSB10 | ",
      "/dev/ttyACM0 | RS485 Bridge",
      "/dev/ttyS0 | serial port",
  };
  EXPECT_EQ(listed(tree.root()), expected);
}

TEST(SerialPorts, AMachineWithoutAnyListsNothing) {
  const FileTree tree("psp-ports");
  ASSERT_FALSE(tree.root().empty());
  tree.file("/dev/tty0");
  tree.file("/dev/ttyS0");
  tree.file("/sys/class/tty/ttyS0/type", "0\n");
  EXPECT_EQ(listed(tree.root()), std::vector<std::string>{});
}

} // namespace
