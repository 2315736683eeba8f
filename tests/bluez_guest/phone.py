#!/usr/bin/python3
# The guest's phone side on the system bus.
#   phone.py setup            powers both controllers, names them, makes the
#                             phone (hci1) discoverable; prints "HOST PHONE"
#   phone.py agent MODEFILE   the phone's pairing agent, the default agent:
#                             accepts while MODEFILE holds "accept", refuses
#                             otherwise (read at each request)
import sys
import time

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

BLUEZ = "org.bluez"
PROPS = "org.freedesktop.DBus.Properties"
ADAPTER = "org.bluez.Adapter1"


def adapter_address(bus, path):
    props = dbus.Interface(bus.get_object(BLUEZ, path), PROPS)
    return str(props.Get(ADAPTER, "Address"))


def setup():
    bus = dbus.SystemBus()
    end = time.time() + 60
    while True:
        try:
            host = adapter_address(bus, "/org/bluez/hci0")
            phone = adapter_address(bus, "/org/bluez/hci1")
            break
        except dbus.DBusException:
            if time.time() > end:
                raise
            time.sleep(0.2)
    for path, alias, visible in (("/org/bluez/hci0", "Tidewell Radio", False),
                                 ("/org/bluez/hci1", "Guest Phone", True)):
        props = dbus.Interface(bus.get_object(BLUEZ, path), PROPS)
        props.Set(ADAPTER, "Powered", dbus.Boolean(True))
        props.Set(ADAPTER, "Alias", dbus.String(alias))
        props.Set(ADAPTER, "Pairable", dbus.Boolean(True))
        props.Set(ADAPTER, "DiscoverableTimeout", dbus.UInt32(0))
        props.Set(ADAPTER, "Discoverable", dbus.Boolean(visible))
    print(host, phone)


class Rejected(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.Rejected"


class PhoneAgent(dbus.service.Object):
    def __init__(self, bus, path, mode_file):
        super().__init__(bus, path)
        self.mode_file = mode_file

    def answer(self, what, device):
        try:
            with open(self.mode_file) as f:
                mode = f.read().strip()
        except OSError:
            mode = "refuse"
        print("agent %s %s -> %s" % (what, device, mode), flush=True)
        if mode != "accept":
            raise Rejected("refused by the phone")

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Release(self):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="os", out_signature="")
    def AuthorizeService(self, device, uuid):
        self.answer("AuthorizeService " + uuid, device)

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="s")
    def RequestPinCode(self, device):
        self.answer("RequestPinCode", device)
        return "0000"

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="u")
    def RequestPasskey(self, device):
        self.answer("RequestPasskey", device)
        return dbus.UInt32(0)

    @dbus.service.method("org.bluez.Agent1", in_signature="ouq", out_signature="")
    def DisplayPasskey(self, device, passkey, entered):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="os", out_signature="")
    def DisplayPinCode(self, device, pincode):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="ou", out_signature="")
    def RequestConfirmation(self, device, passkey):
        self.answer("RequestConfirmation %06u" % passkey, device)

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="")
    def RequestAuthorization(self, device):
        self.answer("RequestAuthorization", device)

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Cancel(self):
        print("agent Cancel", flush=True)


def agent(mode_file):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    path = "/org/tidewell/phone_agent"
    PhoneAgent(bus, path, mode_file)
    manager = dbus.Interface(bus.get_object(BLUEZ, "/org/bluez"), "org.bluez.AgentManager1")
    manager.RegisterAgent(path, "DisplayYesNo")
    manager.RequestDefaultAgent(path)
    print("agent ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    if sys.argv[1:2] == ["setup"]:
        setup()
    elif sys.argv[1:2] == ["agent"] and len(sys.argv) == 3:
        agent(sys.argv[2])
    else:
        sys.exit("usage: phone.py setup | agent MODEFILE")
