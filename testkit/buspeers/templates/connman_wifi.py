'''A ConnMan stand-in for what the test machines cannot have: Wi-Fi networks and an access point.

Loaded by python3-dbusmock (buspeers::DbusMock::ConnmanWifi). It serves net.connman with ConnMan's
own signatures: the technologies "WiFi" (type "wifi") and "Wired" (type "ethernet"), an ethernet
service, a psk and an open Wi-Fi service. Connect asks the registered agent's RequestInput from the
stand-in's own connection, as ConnMan does, and records the answer.

What a test drives and reads, on the interface net.connman.Mock of "/":
  SetError(method, name, text)     every later call of `method` fails with that D-Bus error; an empty
                                   name clears it; "SetProperty:<property>" fails a technology's
                                   SetProperty of that property alone
  SetServiceProperty(o, s, v)      changes a service's property and sends its PropertyChanged
  AddService(o, a{sv})             appends a service and sends ServicesChanged
  RemoveService(o)                 removes it and sends ServicesChanged
  Inputs() -> aa{sv}               the agent's answers to RequestInput, in order
  Moves() -> a(oo)                 the MoveBefore calls (service, the service it was moved before)
  Agents() -> a(so)                the RegisterAgent calls (sender, agent path)
'''

import dbus
import dbus.lowlevel

from dbusmock import mockobject

BUS_NAME = 'net.connman'
MAIN_OBJ = '/'
MAIN_IFACE = 'net.connman.Manager'
SYSTEM_BUS = True

TECHNOLOGY_IFACE = 'net.connman.Technology'
SERVICE_IFACE = 'net.connman.Service'
MOCK_IFACE = 'net.connman.Mock'
AGENT_IFACE = 'net.connman.Agent'

TECHNOLOGY = '/net/connman/technology/'
SERVICE = '/net/connman/service/'
ETHERNET = SERVICE + 'ethernet_0a0b0c0d0e0f_cable'
HOME = SERVICE + 'wifi_0a0b0c0d0e0f_486f6d65_managed_psk'
OPEN = SERVICE + 'wifi_0a0b0c0d0e0f_4f70656e_managed_none'


def texts(values):
    return dbus.Array(values, signature='s')


def technology_properties(name, kind):
    properties = {
        'Name': dbus.String(name),
        'Type': dbus.String(kind),
        'Powered': dbus.Boolean(True),
        'Connected': dbus.Boolean(kind == 'ethernet'),
        'Tethering': dbus.Boolean(False),
        'TetheringFreq': dbus.Int32(0),
    }
    if kind == 'wifi':
        properties['TetheringIdentifier'] = dbus.String('amp-ap')
        properties['TetheringPassphrase'] = dbus.String('ap-secret-1')
    return properties


def config(entries):
    return dbus.Dictionary(entries, signature='sv')


def service_properties(name, kind, state, security, strength, ipv4):
    properties = {
        'Type': dbus.String(kind),
        'Security': texts(security),
        'State': dbus.String(state),
        'Favorite': dbus.Boolean(kind == 'ethernet'),
        'Immutable': dbus.Boolean(False),
        'AutoConnect': dbus.Boolean(kind == 'ethernet'),
        'Name': dbus.String(name),
        'Ethernet': config({'Method': 'auto', 'Interface': 'eth0' if kind == 'ethernet' else 'wlan0',
                            'Address': '0A:0B:0C:0D:0E:0F', 'MTU': dbus.UInt16(1500)}),
        'IPv4': config(ipv4),
        'IPv4.Configuration': config({'Method': 'dhcp'}),
        'IPv6': config({}),
        'IPv6.Configuration': config({'Method': 'auto', 'Privacy': 'disabled'}),
        'Nameservers': texts([]),
        'Nameservers.Configuration': texts([]),
        'Timeservers': texts([]),
        'Timeservers.Configuration': texts([]),
        'Domains': texts([]),
        'Domains.Configuration': texts([]),
        'Proxy': config({}),
        'Proxy.Configuration': config({}),
        'mDNS': dbus.Boolean(False),
        'mDNS.Configuration': dbus.Boolean(False),
        'Provider': config({}),
    }
    if kind == 'wifi':
        properties['Strength'] = dbus.Byte(strength)
    return properties


def fail_if_scripted(manager, method):
    error = manager.errors.get(method)
    if error:
        raise dbus.exceptions.DBusException(error[1], name=error[0])


def manager_of(_obj):
    return mockobject.objects[MAIN_OBJ]


def listing(entries):
    return dbus.Array([dbus.Struct((dbus.ObjectPath(path), config(props))) for path, props in entries],
                      signature='(oa{sv})')


def emit_services_changed(manager, changed, removed):
    manager.EmitSignal(MAIN_IFACE, 'ServicesChanged', 'a(oa{sv})ao',
                       [listing(changed), dbus.Array([dbus.ObjectPath(p) for p in removed], signature='o')])


def set_service_property(manager, path, name, value):
    manager.services[path][name] = value
    mockobject.objects[path].EmitSignal(SERVICE_IFACE, 'PropertyChanged', 'sv', [name, value])


# net.connman.Manager

def GetProperties(self):
    fail_if_scripted(self, 'GetProperties')
    return config({'State': 'ready', 'OfflineMode': dbus.Boolean(False), 'SessionMode': dbus.Boolean(False)})


def GetTechnologies(self):
    fail_if_scripted(self, 'GetTechnologies')
    return listing(self.technologies.items())


def GetServices(self):
    fail_if_scripted(self, 'GetServices')
    return listing(self.services.items())


def RegisterAgent(self, path):
    fail_if_scripted(self, 'RegisterAgent')
    self.agents.append((self.last_sender.get('RegisterAgent', ''), path))


def UnregisterAgent(self, path):
    fail_if_scripted(self, 'UnregisterAgent')
    self.agents = [agent for agent in self.agents if agent[1] != path]


# net.connman.Technology

def TechnologyGetProperties(self):
    manager = manager_of(self)
    fail_if_scripted(manager, 'GetProperties')
    return config(manager.technologies[self.path])


def TechnologySetProperty(self, name, value):
    manager = manager_of(self)
    fail_if_scripted(manager, 'SetProperty')
    fail_if_scripted(manager, 'SetProperty:' + str(name))
    properties = manager.technologies[self.path]
    if name not in ('Powered', 'Tethering', 'TetheringIdentifier', 'TetheringPassphrase', 'TetheringFreq'):
        raise dbus.exceptions.DBusException('Invalid arguments', name='net.connman.Error.InvalidArguments')
    if properties.get(name) == value:
        if name == 'Powered':
            raise dbus.exceptions.DBusException('Already enabled' if value else 'Already disabled',
                                                name='net.connman.Error.AlreadyEnabled' if value
                                                else 'net.connman.Error.AlreadyDisabled')
        return
    properties[name] = value
    self.EmitSignal(TECHNOLOGY_IFACE, 'PropertyChanged', 'sv', [name, value])
    if name == 'Powered':
        kind = properties['Type']
        if not value:
            gone = [path for path, props in manager.services.items() if props['Type'] == kind]
            for path in gone:
                manager.hidden[path] = manager.services.pop(path)
            if gone:
                emit_services_changed(manager, [], gone)
        else:
            back = [(path, props) for path, props in manager.hidden.items() if props['Type'] == kind]
            for path, props in back:
                manager.services[path] = manager.hidden.pop(path)
            if back:
                emit_services_changed(manager, back, [])


def Scan(self):
    fail_if_scripted(manager_of(self), 'Scan')


# net.connman.Service

def ServiceGetProperties(self):
    manager = manager_of(self)
    fail_if_scripted(manager, 'GetProperties')
    return config(manager.services[self.path])


def ServiceSetProperty(self, name, value):
    manager = manager_of(self)
    fail_if_scripted(manager, 'SetProperty')
    set_service_property(manager, self.path, name, value)


def Connect(self):
    manager = manager_of(self)
    fail_if_scripted(manager, 'Connect')
    properties = manager.services[self.path]
    if properties['State'] in ('ready', 'online'):
        raise dbus.exceptions.DBusException('Already connected', name='net.connman.Error.AlreadyConnected')
    security = [str(s) for s in properties['Security']]
    if 'psk' in security or 'wep' in security:
        if not manager.agents:
            raise dbus.exceptions.DBusException('Invalid arguments', name='net.connman.Error.InvalidArguments')
        sender, agent_path = manager.agents[-1]
        agent = dbus.Interface(manager.connection.get_object(sender, agent_path, introspect=False), AGENT_IFACE)
        fields = config({'Passphrase': config({'Type': 'psk', 'Requirement': 'mandatory'})})
        try:
            answer = agent.RequestInput(dbus.ObjectPath(self.path), fields, timeout=30)
        except dbus.exceptions.DBusException as error:
            manager.inputs.append(config({}))
            raise dbus.exceptions.DBusException('Invalid arguments',
                                                name='net.connman.Error.InvalidArguments') from error
        manager.inputs.append(config(answer))
    set_service_property(manager, self.path, 'State', dbus.String('ready'))


def Disconnect(self):
    manager = manager_of(self)
    fail_if_scripted(manager, 'Disconnect')
    set_service_property(manager, self.path, 'State', dbus.String('idle'))


def Remove(self):
    manager = manager_of(self)
    fail_if_scripted(manager, 'Remove')
    set_service_property(manager, self.path, 'Favorite', dbus.Boolean(False))


def MoveBefore(self, other):
    manager = manager_of(self)
    fail_if_scripted(manager, 'MoveBefore')
    manager.moves.append((dbus.ObjectPath(self.path), dbus.ObjectPath(other)))


# net.connman.Mock

def SetError(self, method, name, text):
    if name:
        self.errors[str(method)] = (str(name), str(text))
    else:
        self.errors.pop(str(method), None)


def MockSetServiceProperty(self, path, name, value):
    set_service_property(self, str(path), str(name), value)


def AddService(self, path, properties):
    add_service_object(self, str(path), dict(properties))
    emit_services_changed(self, [(str(path), self.services[str(path)])], [])


def RemoveService(self, path):
    self.services.pop(str(path), None)
    self.RemoveObject(str(path))
    emit_services_changed(self, [], [str(path)])


def Inputs(self):
    return dbus.Array(self.inputs, signature='a{sv}')


def Moves(self):
    return dbus.Array([dbus.Struct(move) for move in self.moves], signature='(oo)')


def Agents(self):
    return dbus.Array([dbus.Struct((s, dbus.ObjectPath(p))) for s, p in self.agents], signature='(so)')


def add_service_object(manager, path, properties):
    manager.services[path] = properties
    manager.AddObject(path, SERVICE_IFACE, {}, [
        ('GetProperties', '', 'a{sv}', ServiceGetProperties),
        ('SetProperty', 'sv', '', ServiceSetProperty),
        ('ClearProperty', 's', '', ''),
        ('Connect', '', '', Connect),
        ('Disconnect', '', '', Disconnect),
        ('Remove', '', '', Remove),
        ('MoveBefore', 'o', '', MoveBefore),
        ('MoveAfter', 'o', '', ''),
        ('ResetCounters', '', '', ''),
    ])


def load(mock, _parameters):
    mock.technologies = {}
    mock.services = {}
    mock.hidden = {}
    mock.errors = {}
    mock.inputs = []
    mock.moves = []
    mock.agents = []
    mock.last_sender = {}

    # ConnMan answers agents at the connection that registered them; the mock's methods do not see
    # their caller, so a filter notes the sender of each call before it is dispatched.
    def note_sender(_connection, message):
        if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            mock.last_sender[message.get_member()] = message.get_sender()
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    mock.connection.add_message_filter(note_sender)

    mock.AddMethods(MAIN_IFACE, [
        ('GetProperties', '', 'a{sv}', GetProperties),
        ('GetTechnologies', '', 'a(oa{sv})', GetTechnologies),
        ('GetServices', '', 'a(oa{sv})', GetServices),
        ('RegisterAgent', 'o', '', RegisterAgent),
        ('UnregisterAgent', 'o', '', UnregisterAgent),
    ])
    mock.AddMethods(MOCK_IFACE, [
        ('SetError', 'sss', '', SetError),
        ('SetServiceProperty', 'osv', '', MockSetServiceProperty),
        ('AddService', 'oa{sv}', '', AddService),
        ('RemoveService', 'o', '', RemoveService),
        ('Inputs', '', 'aa{sv}', Inputs),
        ('Moves', '', 'a(oo)', Moves),
        ('Agents', '', 'a(so)', Agents),
    ])

    for name, kind, leaf in (('Wired', 'ethernet', 'ethernet'), ('WiFi', 'wifi', 'wifi')):
        path = TECHNOLOGY + leaf
        mock.technologies[path] = technology_properties(name, kind)
        mock.AddObject(path, TECHNOLOGY_IFACE, {}, [
            ('GetProperties', '', 'a{sv}', TechnologyGetProperties),
            ('SetProperty', 'sv', '', TechnologySetProperty),
            ('Scan', '', '', Scan),
        ])

    add_service_object(mock, ETHERNET, service_properties(
        'Wired', 'ethernet', 'ready', [], 0,
        {'Method': 'dhcp', 'Address': '192.168.1.20', 'Netmask': '255.255.255.0', 'Gateway': '192.168.1.1'}))
    add_service_object(mock, HOME, service_properties('Home', 'wifi', 'idle', ['psk'], 70, {}))
    add_service_object(mock, OPEN, service_properties('Open', 'wifi', 'idle', ['none'], 40, {}))
