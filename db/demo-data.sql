-- Demo settings: prices, operator texts and ads. The board entries come from
-- scripts/lib/demo_board.py, the accounts from tovalin-admin (see scripts/run-demo).
SET NAMES utf8mb4;
DELETE FROM `Jifen`;
INSERT INTO `Jifen` (`qiandao`,`time`,`zhituijian`,`fabu`,`xiugai`,`zhuce`,`tuijian`,`kg`) VALUES ('5','15','20','10','5','50','10','关');
DELETE FROM `zdy`;
INSERT INTO `zdy` (`zdy_fuwuqi`,`zdy_gonggao`,`zdy_1`,`zdy_2`,`zdy_3`,`zdy_4`,`zdy_5`,`gl`,`ts_1`,`ts_2`,`ts_3`) VALUES ('请选择服务器,艾欧尼亚,祖安,诺克萨斯,班德尔城,皮尔特沃夫,战争学院,巨神峰,雷瑟守备,裁决之地,黑色玫瑰,暗影岛,钢铁烈阳,均衡教派,水晶之痕,影流,守望之海,征服之海,卡拉曼达,皮城警备,比尔吉沃特,德玛西亚,弗雷尔卓德,无畏先锋,恕瑞玛,扭曲丛林,巨龙之巢,教育专区','欢迎来到Tovalin排位展示板！新赛季开启，发布你的角色，寻找最合拍的队友。','稳定上分，欢迎组排，语音开黑。','夜猫子一枚，晚上十点后在线。','只玩排位，不送不挂，心态稳定。','会玩辅助，求一个靠谱的AD。','打野节奏型选手，带你上分。','代练,淘宝,刷分,外挂,','小提示：每天签到可以领取排位币哦！','小提示：置推荐栏的角色会显示在今日推荐里。','小提示：点击列表中的角色可以查看详细信息。');
DELETE FROM `advert`;
INSERT INTO `advert` (`advert_name`,`advert_url`) VALUES ('新赛季排位攻略大全','https://example.com/guide'),('英雄出装推荐','https://example.com/builds'),('赛事直播时间表','https://example.com/schedule');
