<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>大厅</title><link rel="stylesheet" href="/style.css"></head>
<body><h1>大厅</h1><p>欢迎使用。登录后，左侧的房间列表会列出所有频道，双击一个房间即可进入。</p><p class="note">本页由本机服务提供。</p></body></html>
