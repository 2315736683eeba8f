#!/usr/bin/env python3
"""Turns the configuration Double Commander wrote at its first start into the
one the test runs with: the plug-in registered as a file-system plug-in (and
no other), the window filling the screen, the operations log on, and hotkeys
that open the drive's folders in either panel.

    configure.py CONFIG_DIR PLUGIN HOTKEY=PANEL:PATH...
"""
import sys
import xml.etree.ElementTree as ET


def set_text(parent, path, text):
    node = parent.find(path)
    if node is None:
        node = parent
        for part in path.split("/"):
            child = node.find(part)
            node = child if child is not None else ET.SubElement(node, part)
    node.text = text


def main():
    config, plugin, hotkeys = sys.argv[1], sys.argv[2], sys.argv[3:]

    tree = ET.parse(f"{config}/doublecmd.xml")
    root = tree.getroot()
    plugins = root.find("Plugins")
    wfx = plugins.find("WfxPlugins")
    if wfx is None:
        wfx = ET.SubElement(plugins, "WfxPlugins")
    for old in list(wfx):
        wfx.remove(old)
    entry = ET.SubElement(wfx, "WfxPlugin", Enabled="True")
    ET.SubElement(entry, "Name").text = "Tidewell"
    ET.SubElement(entry, "Path").text = plugin

    pos = root.find("MainWindow/Position")
    for name, value in (("Left", "0"), ("Top", "0"), ("Width", "1270"), ("Height", "980"), ("Maximized", "False")):
        set_text(pos, name, value)
    log = root.find("Log")
    if log is not None:
        log.set("Enabled", "True")
    set_text(root, "FileOperations/UseTrash", "False")
    tree.write(f"{config}/doublecmd.xml", encoding="UTF-8", xml_declaration=True)

    keys = ET.parse(f"{config}/shortcuts.scf")
    main_form = next(f for f in keys.getroot().iter("Form") if f.get("Name") == "Main")
    for binding in hotkeys:
        shortcut, target = binding.split("=", 1)
        panel, path = target.split(":", 1)
        if " " in path:
            sys.exit(f"configure.py: {path}: the file manager cuts a command's parameter at blanks")
        hk = ET.SubElement(main_form, "Hotkey")
        ET.SubElement(hk, "Shortcut").text = shortcut
        ET.SubElement(hk, "Command").text = "cm_ChangeDir"
        ET.SubElement(hk, "Param").text = f"{panel}path={path}"
    keys.write(f"{config}/shortcuts.scf", encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
